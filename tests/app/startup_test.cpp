#include "app/orv_application.h"
#include "app/splash.h"

#include <QProgressBar>
#include <QWidget>
#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(Splash, CentredOnTheScreenAndNeverAboveOrLeftOfIt) {
    EXPECT_EQ(splash_geometry(1920, 1080), QRect(680, 465, 560, 150));
    EXPECT_EQ(splash_geometry(1921, 1081), QRect(680, 465, 560, 150));
    EXPECT_EQ(splash_geometry(500, 100), QRect(0, 0, 560, 150));
}

TEST(Splash, LanguageOptionChoosesTheText) {
    CommandLineOptions options;
    options.language = "FR";
    EXPECT_EQ(_startup_language(options), "FR");
    options.language.reset();
    EXPECT_FALSE(_startup_language(options).empty());
}

TEST(Splash, ShowsItsTextAndAMovingBar) {
    std::unique_ptr<QWidget> splash = _create_ai_splash("EN");
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->size(), QSize(560, 150));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    auto* bar = splash->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 0) << "indeterminate";
}

TEST(EventGuard, EscapedFailureReachesTheHandlerAndTheEventCountsAsNotHandled) {
    std::string seen;
    const FailureHandler handler = [&](std::exception_ptr error, const std::string& place) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            seen = place + ": " + e.what();
        }
    };
    EXPECT_FALSE(deliver_guarded([]() -> bool { throw std::runtime_error("click failed"); }, handler));
    EXPECT_EQ(seen, "event handler: click failed");
    EXPECT_TRUE(deliver_guarded([] { return true; }, handler));
}

}  // namespace
}  // namespace orv
