/*
 * Tests that _fix_module_constants derives every folder constant from APPDATA, and that the tables
 * of help pages and splash texts cover every supported language.
 */
#include "app/constants.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(ModuleConstants, FoldersFollowTheEnvironmentWhenFixed) {
    // APPDATA is saved, then restored and the constants fixed again, so later tests see the real
    // environment.
    const char* old = std::getenv("APPDATA");
    const std::string keep = old ? old : "";
    setenv("APPDATA", "/data/roaming", 1);
    _fix_module_constants();
    EXPECT_EQ(APPDATA_DIRECTORY, std::filesystem::path("/data/roaming"));
    EXPECT_EQ(ORV_REG_PATH, std::filesystem::path("/data/roaming/zudoror"));
    EXPECT_EQ(ORV_AI_DIR, std::filesystem::path("/data/roaming/Talvenor/AI-Bibliothek"));
    EXPECT_EQ(ORV_AI_PATH, std::filesystem::path("/data/roaming/Talvenor/AI-Bibliothek/realesr-general-x4v3.onnx"));
    EXPECT_EQ(RUNTIME_BASE_DIRECTORY, _runtime_base_directory());
    if (old) setenv("APPDATA", keep.c_str(), 1); else unsetenv("APPDATA");
    _fix_module_constants();
}

TEST(ModuleConstants, HelpPagesAndSplashTextsCoverEveryLanguage) {
    for (std::string_view code : SUPPORTED_LANGUAGES) {
        std::string page(code);
        // Lower-cases the code, so "DE" gives "de.html".
        for (char& c : page) c = static_cast<char>(c - 'A' + 'a');
        EXPECT_EQ(table_entry(ORV_HELP_URL, code), page + ".html");
        EXPECT_EQ(table_entry(_STARTUP_AI_TEXTS, code), "Loading...");
    }
    // An unsupported code gives an empty entry.
    EXPECT_EQ(table_entry(ORV_HELP_URL, "PT"), "");
    EXPECT_EQ(WINDOW_WIDTH, 1280);
    EXPECT_EQ(WINDOW_HEIGHT, 790);
    EXPECT_STREQ(UI_FONT_FAMILY, "Segoe UI");
}

}  // namespace
}  // namespace orv
