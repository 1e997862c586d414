/*
 * Derives the home, application-data and executable folders from environment variables and the
 * platform, falling back step by step so each function returns a path instead of failing.
 */
#include "core/folders.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orv {
namespace fs = std::filesystem;

fs::path home_directory() {
#ifdef _WIN32
    // Wide lookups on Windows keep non-ASCII user names intact.
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return fs::path(profile);
#endif
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
#ifdef _WIN32
    const wchar_t* drive = _wgetenv(L"HOMEDRIVE");
    const wchar_t* path = _wgetenv(L"HOMEPATH");
    if (drive && *drive && path && *path) return fs::path(std::wstring(drive) + path);
#endif
    // Nothing names a home folder: the root of the file system (of the current drive on Windows).
    std::error_code ec;
    const fs::path root = fs::current_path(ec).root_path();
    // A failed current_path or an empty root gives "/".
    return ec || root.empty() ? fs::path("/") : root;
}

fs::path _appdata_directory() {
#ifdef _WIN32
    if (const wchar_t* appdata = _wgetenv(L"APPDATA"); appdata && *appdata) return fs::path(appdata);
#else
    if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata) return fs::path(appdata);
#endif
    return home_directory() / "AppData" / "Roaming";
}

fs::path settings_directory(const fs::path& appdata) { return appdata / ORV_REG_DIR; }

fs::path _runtime_base_directory() {
    std::error_code ec;
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A result equal to the buffer size means the name was cut off, so it is not used.
    if (n > 0 && n < buffer.size()) {
        buffer.resize(n);
        fs::path exe = fs::canonical(fs::path(buffer), ec);
        if (!ec) return exe.parent_path();
        return fs::path(buffer).parent_path();
    }
#else
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path resolved = fs::canonical(exe, ec);
        // If resolving fails, the link's own target is used.
        return (ec ? exe : resolved).parent_path();
    }
#endif
    // Returns an empty path if the current folder cannot be read either.
    return fs::current_path(ec);
}

}  // namespace orv
