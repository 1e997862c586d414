// Reads what a program shows in its dialog windows, for the installer's tests under Wine, where
// no one can look at the screen. It starts the program named on its command line and waits until
// one of the program's visible dialog windows (class #32770: a message box, the installer's
// wizard) holds a window whose text contains TEXT. Then it prints every text of that dialog and
// of the windows inside it on standard output, in UTF-8, one block after "text:" each, and ends
// the program. Two minutes without such a dialog are taken for a hang: it prints what the
// program's dialogs held meanwhile and ends with 1.
//   dialog_text.exe --until TEXT PROGRAM [ARGUMENT...]
#include "command_line_win32.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// The text of a window of another process: WM_GETTEXT, which the system carries across.
std::wstring text_of(HWND hwnd) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length) || length == 0) return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                        &copied);
    text.resize(copied);
    return text;
}

struct Dialog {
    HWND hwnd = nullptr;
    std::vector<std::wstring> texts;
};

BOOL CALLBACK collect_child(HWND hwnd, LPARAM data) {
    if (IsWindowVisible(hwnd)) {
        const std::wstring text = text_of(hwnd);
        if (!text.empty()) reinterpret_cast<Dialog*>(data)->texts.push_back(text);
    }
    return TRUE;
}

struct Search {
    DWORD process = 0;
    std::vector<Dialog> dialogs;
};

BOOL CALLBACK collect_dialog(HWND hwnd, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    wchar_t class_name[16] = {};
    if (process != search->process || !IsWindowVisible(hwnd) || !GetClassNameW(hwnd, class_name, 16) ||
        std::wstring(class_name) != L"#32770")
        return TRUE;
    Dialog dialog{hwnd, {text_of(hwnd)}};
    EnumChildWindows(hwnd, collect_child, reinterpret_cast<LPARAM>(&dialog));  // every level below
    search->dialogs.push_back(dialog);
    return TRUE;
}

void print(const Dialog& dialog) {
    for (const std::wstring& text : dialog.texts) {
        std::string line = utf8(text);
        std::string unix_lines;
        for (char c : line)
            if (c != '\r') unix_lines += c;
        std::printf("text: %s\n", unix_lines.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4 || std::wstring(argv[1]) != L"--until") {
        std::fprintf(stderr, "usage: dialog_text.exe --until TEXT PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    // Lines end in \n alone, as the texts do: no \r\n from the C library's text mode.
    _setmode(_fileno(stdout), _O_BINARY);
    const std::wstring until = argv[2];
    std::wstring command = quoted(argv[3]);
    for (int i = 4; i < argc; ++i) command += L" " + quoted(argv[i]);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start the program: error %lu\n", GetLastError());
        return 1;
    }

    const ULONGLONG guard = GetTickCount64() + 120000;
    std::vector<Dialog> last;
    int status = 1;
    while (GetTickCount64() < guard && WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
        Search search{process.dwProcessId, {}};
        EnumWindows(collect_dialog, reinterpret_cast<LPARAM>(&search));
        last = search.dialogs;
        for (const Dialog& dialog : search.dialogs)
            for (const std::wstring& text : dialog.texts)
                if (status != 0 && text.find(until) != std::wstring::npos) {
                    print(dialog);
                    status = 0;
                }
        if (status == 0) break;
    }
    if (status != 0) {
        std::printf("no dialog showed the text; the program's dialogs held:\n");
        for (const Dialog& dialog : last) print(dialog);
    }
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}
