#include "app/constants.h"

namespace orv {

// Computed from the environment, not from APPDATA_DIRECTORY: another file's globals may not be
// initialised yet while this one is.
std::filesystem::path ORV_AI_DIR = orv_ai_directory(_appdata_directory());
std::filesystem::path ORV_AI_PATH = orv_ai_path(ORV_AI_DIR);

void _fix_module_constants() {
    _fix_program_folders();
    ORV_AI_DIR = orv_ai_directory(APPDATA_DIRECTORY);
    ORV_AI_PATH = orv_ai_path(ORV_AI_DIR);
}

}  // namespace orv
