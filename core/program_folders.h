// The folders the program reads its files from and writes its settings to, fixed once at
// start-up (`_fix_program_folders`) and read everywhere after. They live here, at the lowest
// layer that reads them, so that the language layer, the error texts and the application share
// one value. Until fixed they hold what the environment gave when the process started.
// Interface thread only once the program runs; tests may point them at temporary folders.
#pragma once

#include <filesystem>

namespace orv {

// The roaming application-data folder (APPDATA, else <home>/AppData/Roaming).
extern std::filesystem::path APPDATA_DIRECTORY;
// The per-user settings folder, APPDATA_DIRECTORY / "zudoror".
extern std::filesystem::path ORV_REG_PATH;
// The file in ORV_REG_PATH that remembers the folder of the last opened photo.
inline constexpr const char* ORV_FOLDER_FILE = "upscaler.txt";
// The folder of the running executable; languages, flags, logo, icon and help pages lie there.
extern std::filesystem::path RUNTIME_BASE_DIRECTORY;

// Computes the three folders from the environment. Never fails.
void _fix_program_folders();

}  // namespace orv
