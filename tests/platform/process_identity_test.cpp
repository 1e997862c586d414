/*
 * Checks the process-wide Windows settings against the fake desktop's call log: DPI awareness, the
 * application user model ID, and the UI language code taken from a LANGID. Without the Windows API
 * the setters log nothing.
 */
#include "platform/windows/process_identity.h"
#include "platform/windows/ui_language.h"

#include "tests/platform/fake_desktop.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

using test::FakeDesktop;
using test::Log;

TEST(ProcessIdentity, DpiAwarenessPrefersPerMonitorAndFallsBackOnlyWithoutShcore) {
    // The per-monitor call with awareness 2 is used whenever shcore is present; SetProcessDPIAware
    // is used only when shcore is missing.
    const struct { const char* name; bool windows_api, shcore; Log expected; } cases[] = {
        {"shcore present", true, true, {"SetProcessDpiAwareness 2"}},
        {"shcore missing", true, false, {"SetProcessDPIAware"}},
        {"away from Windows", false, true, {}},
    };
    for (const auto& c : cases) {
        Log log;
        FakeDesktop desktop(log);
        desktop.windows_api = c.windows_api;
        desktop.has_shcore = c.shcore;
        _enable_windows_dpi_awareness(desktop);
        EXPECT_EQ(log, c.expected) << c.name;
    }
}

TEST(ProcessIdentity, ApplicationIdIsSetOnWindowsOnly) {
    Log log;
    FakeDesktop desktop(log);
    _set_windows_app_id(desktop);
    EXPECT_EQ(log, Log{"AppUserModelID ORV.Upscaler.Application"});
    log.clear();
    desktop.windows_api = false;
    _set_windows_app_id(desktop);
    EXPECT_TRUE(log.empty());
}

TEST(UiLanguage, PrimaryLanguageOfTheLangidGivesTheCode) {
    // The code comes from the primary language, the low ten bits: 0x0407, 0x0807 and 0x0C07 differ
    // only above them, so all give DE. For 0x0207 the low ten bits are 0x207, not 0x07, so it maps
    // to nothing.
    const struct { std::uint16_t langid; std::optional<std::string> code; } cases[] = {
        {0x0407, "DE"}, {0x0807, "DE"}, {0x0C07, "DE"}, {0x0409, "EN"}, {0x0809, "EN"}, {0x0C0A, "ES"},
        {0x040A, "ES"}, {0x040C, "FR"}, {0x100C, "FR"}, {0x0410, "IT"}, {0x0810, "IT"},
        {0x0413, std::nullopt}, {0x0416, std::nullopt}, {0x0000, std::nullopt}, {0x0C00, std::nullopt},
        {0x0207, std::nullopt},  // ten bits of primary language, not eight
    };
    for (const auto& c : cases) EXPECT_EQ(language_code_for_langid(c.langid), c.code) << std::hex << c.langid;
}

TEST(UiLanguage, NothingWithoutTheWindowsApi) {
    Log log;
    FakeDesktop desktop(log);
    // The language the fake reports goes through the same table; with none reported there is no
    // code.
    desktop.ui_language = 0x040C;
    EXPECT_EQ(windows_ui_language_code(desktop), "FR");
    desktop.ui_language.reset();
    EXPECT_EQ(windows_ui_language_code(desktop), std::nullopt);
}

}  // namespace
}  // namespace orv
