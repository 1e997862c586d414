// A host application for the Windows package's window tests under Wine. It starts the program
// named on its command line and watches its first visible window of at least 400 x 300 pixels,
// reporting on standard output one line per property as soon as it holds, and at the end those
// that never did:
//   window: maximised yes|no
//   window: found CLASS "TITLE"      (each time it finds the window it watches)
//   window: owned by the host yes|no
//   exit: N                          (when the program has ended; the host ends with N as well)
// With --own the host first shows a top-level window of its own and starts the program integrated
// with that window's handle: PROGRAM --integrated --owner-hwnd HANDLE ARGUMENT...
//   host_window.exe [--own] PROGRAM [ARGUMENT...]
#include "command_line_win32.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Search {
    DWORD process = 0;
    HWND found = nullptr;
};

BOOL CALLBACK consider(HWND hwnd, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    RECT rect{};
    if (process != search->process || !IsWindowVisible(hwnd) || !GetWindowRect(hwnd, &rect)) return TRUE;
    if (rect.right - rect.left < 400 || rect.bottom - rect.top < 300) return TRUE;
    search->found = hwnd;
    return FALSE;
}

HWND make_host_window() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"OrvTestHost";
    RegisterClassW(&window_class);
    HWND hwnd = CreateWindowExW(0, window_class.lpszClassName, L"ORV test host", WS_OVERLAPPEDWINDOW, 40, 40, 640, 480,
                                nullptr, nullptr, window_class.hInstance, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    return hwnd;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int first = 1;
    const bool own = argc > 1 && std::wcscmp(argv[1], L"--own") == 0;
    if (own) ++first;
    if (first >= argc) {
        std::fprintf(stderr, "usage: host_window.exe [--own] PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    HWND host = own ? make_host_window() : nullptr;

    std::wstring command = quoted(argv[first]);
    if (own) command += L" --integrated --owner-hwnd " + std::to_wstring(reinterpret_cast<std::uintptr_t>(host));
    for (int i = first + 1; i < argc; ++i) command += L" " + quoted(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        std::fprintf(stderr, "cannot start the program: error %lu\n", GetLastError());
        return 2;
    }

    // Serve the host window's messages (the program's window is owned by it) until the program
    // ends, looking at its window each time something happened or a tenth of a second passed. A
    // property is reported once it holds (the program maximises its window after it first
    // shows), and as missing when the program ends without it. (The icon is not among them: Wine
    // answers WM_GETICON and GetClassLongPtr from another process with nothing, so the tests read
    // it from the window's X11 property instead.)
    Search search{child.dwProcessId, nullptr};
    struct Property {
        const char* name;
        bool seen;
    } properties[] = {{"maximised", false}, {"owned by the host", false}};
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjects(1, &child.hProcess, FALSE, 100, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (woke == WAIT_OBJECT_0) break;
        if (!search.found || !IsWindow(search.found)) {
            search.found = nullptr;
            EnumWindows(consider, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                wchar_t class_name[128] = L"", title[256] = L"";
                GetClassNameW(search.found, class_name, 128);
                GetWindowTextW(search.found, title, 256);
                std::printf("window: found %ls \"%ls\"\n", class_name, title);
                std::fflush(stdout);
            }
        }
        if (!search.found) continue;
        const bool holds[] = {IsZoomed(search.found) != FALSE, own && GetWindow(search.found, GW_OWNER) == host};
        for (int i = 0; i < 2; ++i)
            if (holds[i] && !properties[i].seen) {
                properties[i].seen = true;
                std::printf("window: %s yes\n", properties[i].name);
                std::fflush(stdout);
            }
    }
    for (const Property& property : properties)
        if (!property.seen) std::printf("window: %s no\n", property.name);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    std::printf("exit: %lu\n", status);
    std::fflush(stdout);
    if (host) DestroyWindow(host);
    return int(status);
}
