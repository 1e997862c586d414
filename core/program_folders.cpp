/*
 * Globals computed at static initialisation and recomputed together by _fix_program_folders;
 * ORV_REG_PATH derives from APPDATA_DIRECTORY, so it is assigned after it.
 */
#include "core/program_folders.h"

#include "core/folders.h"

namespace orv {

std::filesystem::path APPDATA_DIRECTORY = _appdata_directory();
std::filesystem::path ORV_REG_PATH = settings_directory(APPDATA_DIRECTORY);
std::filesystem::path RUNTIME_BASE_DIRECTORY = _runtime_base_directory();

void _fix_program_folders() {
    APPDATA_DIRECTORY = _appdata_directory();
    ORV_REG_PATH = settings_directory(APPDATA_DIRECTORY);
    RUNTIME_BASE_DIRECTORY = _runtime_base_directory();
}

}  // namespace orv
