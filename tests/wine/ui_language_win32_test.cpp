// The user's interface language from Windows. Wine takes it from the Unix locale, so CTest runs
// this test under two locales (C.UTF-8, which Wine reads as US English, and a German one
// generated for the run) and names the code it expects in ORV_EXPECTED_UI_LANGUAGE.
#include <windows.h>

#include "platform/windows/ui_language.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orv {
namespace {

TEST(WindowsUiLanguage, FollowsTheUsersLocale) {
    const char* expected = std::getenv("ORV_EXPECTED_UI_LANGUAGE");
    if (!expected) GTEST_SKIP() << "run by CTest, which sets LANG and ORV_EXPECTED_UI_LANGUAGE";
    const char* lang = std::getenv("LANG");
    EXPECT_EQ(windows_ui_language_code(), std::optional<std::string>(expected))
        << "LANGID " << std::hex << GetUserDefaultUILanguage() << ", LANG " << (lang ? lang : "unset");
}

}  // namespace
}  // namespace orv
