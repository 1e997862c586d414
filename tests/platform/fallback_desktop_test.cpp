/*
 * Checks the portable desktop returned by system_desktop() on builds without _WIN32. Each query
 * answers false, zero or an empty optional, and the UI-language lookup built on it gives no code
 * either. On Windows the test skips itself, since the real API answers there.
 */
#include "platform/windows/desktop.h"
#include "platform/windows/program_icon.h"
#include "platform/windows/ui_language.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// Away from Windows every call has its empty answer, so callers take their portable paths.
TEST(FallbackDesktop, AnswersEveryQueryWithNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows API answers here";
#endif
    Desktop& desktop = system_desktop();
    EXPECT_FALSE(desktop.available());
    EXPECT_FALSE(desktop.is_window(1));
    EXPECT_EQ(desktop.root_ancestor(1), 0u);
    EXPECT_EQ(desktop.monitor_work_area(0), std::nullopt);
    EXPECT_EQ(desktop.window_rect(1), std::nullopt);
    EXPECT_FALSE(desktop.show_window(1, ShowCommand::show));
    // Even with the real icon file name and a valid size, no icon is loaded; zero is the no-handle
    // answer.
    EXPECT_EQ(desktop.load_icon_file(ORV_ICON_FILE, 16), 0u);
    EXPECT_FALSE(desktop.set_process_dpi_awareness(2));
    EXPECT_EQ(desktop.user_default_ui_language(), std::nullopt);
    EXPECT_EQ(windows_ui_language_code(), std::nullopt);
    EXPECT_EQ(desktop.known_folder_pictures(), std::nullopt);
    EXPECT_EQ(desktop.command_line_arguments(), std::nullopt) << "main's argv is the source here";
}

}  // namespace
}  // namespace orv
