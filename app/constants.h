// The program's module-level constants in one place. Fixed values are compile-time constants,
// most defined beside the code that uses them and gathered here; the folders are computed from
// the environment once at start-up by _fix_module_constants and read-only after.
#pragma once

#include "core/folders.h"                         // ORV_REG_DIR
#include "model/model_location.h"                // ORV_AI_FILE
#include "i18n/language_catalogs.h"               // SUPPORTED_LANGUAGES, ORV_FLAG_FILES, file and key names
#include "core/program_folders.h"                 // APPDATA_DIRECTORY, ORV_REG_PATH, ORV_FOLDER_FILE, RUNTIME_BASE_DIRECTORY
#include "platform/windows/main_window_placement.h"  // WINDOW_WIDTH, WINDOW_HEIGHT
#include "platform/windows/program_icon.h"        // ORV_ICON_FILE
#include "workspace/theme.h"                      // UI_FONT_FAMILY

#include <array>
#include <filesystem>
#include <string_view>
#include <utility>

namespace orv {

using theme::UI_FONT_FAMILY;

// The model folder, APPDATA_DIRECTORY / "Talvenor" / "AI-Bibliothek", and the model file in it.
extern std::filesystem::path ORV_AI_DIR;
extern std::filesystem::path ORV_AI_PATH;

// Help page per language: a web address, or a file path relative to RUNTIME_BASE_DIRECTORY.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> ORV_HELP_URL = {{
    {"DE", "de.html"},
    {"EN", "en.html"},
    {"ES", "es.html"},
    {"FR", "fr.html"},
    {"IT", "it.html"},
}};

// The loading splash's text per language.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> _STARTUP_AI_TEXTS = {{
    {"DE", "Loading..."},
    {"EN", "Loading..."},
    {"ES", "Loading..."},
    {"FR", "Loading..."},
    {"IT", "Loading..."},
}};

// The entry of code in a (code, text) table such as ORV_HELP_URL; nothing when absent.
template <std::size_t N>
constexpr std::string_view table_entry(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                       std::string_view code) {
    for (const auto& [key, value] : table)
        if (key == code) return value;
    return {};
}

// Computes the folders from the environment: APPDATA_DIRECTORY, ORV_REG_PATH,
// RUNTIME_BASE_DIRECTORY, ORV_AI_DIR and ORV_AI_PATH. Start-up only; never fails.
void _fix_module_constants();

}  // namespace orv
