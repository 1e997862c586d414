// Command lines of the small Windows programs the Wine tests run (host_window, dialog_text): how
// one argument is written so that the started program's parser reads it back as it was.
#pragma once

#include <string>

// One argument as the program's command-line parser reads it back (CommandLineToArgvW rules).
inline std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}
