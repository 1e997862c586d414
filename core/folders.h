// The folders the program reads from and writes to. Each is computed from the environment when
// asked; the application fixes the results once at start-up. Safe from any thread.
#pragma once

#include <filesystem>

namespace orv {

// The user's home folder: USERPROFILE (Windows) or HOME when set and not empty, else on Windows
// HOMEDRIVE and HOMEPATH, else the root of the current drive.
std::filesystem::path home_directory();

// The roaming application-data folder: APPDATA when set and not empty, else
// <home>/AppData/Roaming.
std::filesystem::path _appdata_directory();

// The per-user settings folder: <appdata>/zudoror.
std::filesystem::path settings_directory(const std::filesystem::path& appdata);

// The folder of the running executable, symbolic links resolved. Falls back to the current
// folder when the platform cannot say.
std::filesystem::path _runtime_base_directory();

inline constexpr const char* ORV_REG_DIR = "zudoror";

}  // namespace orv
