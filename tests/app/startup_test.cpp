/*
 * Tests the pieces that start-up uses before the main window exists: where the splash window is
 * placed, which language its text takes, what it shows on screen at once, and how a failure thrown
 * from an event handler is reported. The geometry and language helpers are checked as plain
 * functions; the splash tests build a real window and read its pixels back from the screen.
 */
#include "app/orv_application.h"
#include "app/splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(Splash, CentredOnTheScreenAndNeverAboveOrLeftOfIt) {
    // Centring rounds down: (1920 − 560) / 2 = 680 and (1080 − 150) / 2 = 465, and for 1921 by
    // 1081 the halves 680.5 and 465.5 also become 680 and 465.
    EXPECT_EQ(splash_geometry(1920, 1080), QRect(680, 465, 560, 150));
    EXPECT_EQ(splash_geometry(1921, 1081), QRect(680, 465, 560, 150));
    // On a screen smaller than the splash the centred position would be negative, so it is held at
    // 0 on both axes.
    EXPECT_EQ(splash_geometry(500, 100), QRect(0, 0, 560, 150));
}

TEST(Splash, LanguageOptionChoosesTheText) {
    CommandLineOptions options;
    options.language = "FR";
    EXPECT_EQ(_startup_language(options), "FR");
    options.language.reset();
    // Without the option some code is still chosen, so the splash never goes without a language.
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
    // A QProgressBar with a maximum of 0 shows a busy bar and no percentage.
    EXPECT_EQ(bar->maximum(), 0) << "indeterminate";
}

// What the screen shows of the splash the moment it is created, before the event loop runs again:
// its background, its text and its bar, not a black or empty window. ctest runs this also on a
// virtual X display, where windows are exposed some moments after they are shown.
TEST(Splash, IsOnTheScreenWithBackgroundTextAndBarWhenCreated) {
    std::unique_ptr<QWidget> splash = _create_ai_splash("FR");
    ASSERT_TRUE(splash);
    const QImage shown = splash->screen()->grabWindow(splash->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // The grab is in device pixels, so a screen at ratio 2 gives a 1120 pixel wide image and a
    // scale of 2, and logical (4, 4) is read at (8, 8).
    const double scale = shown.width() / 560.0;
    ASSERT_GT(scale, 0.0) << QGuiApplication::platformName().toStdString();
    const auto at = [&](QPoint logical) { return QColor(shown.pixel((QPointF(logical) * scale).toPoint())); };
    EXPECT_EQ(at({4, 4}), QColor("#0f1218"));

    auto* bar = splash->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    const QColor track("#252a35"), block("#1d9b67");
    int bar_pixels = 0;
    // Two pixels are skipped at each end of the middle row; more than half of the row must have
    // the track or block colour.
    for (int x = bar->x() + 2; x < bar->x() + bar->width() - 2; ++x) {
        const QColor colour = at({x, bar->y() + bar->height() / 2});
        if (colour == track || colour == block) ++bar_pixels;
    }
    EXPECT_GT(bar_pixels, bar->width() / 2);

    auto* label = splash->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    int ink = 0;
    // Every pixel of the label lighter than 160 counts as ink, and more than 50 of them mean text
    // was drawn on the dark background.
    for (int y = label->y(); y < label->y() + label->height(); ++y)
        for (int x = label->x(); x < label->x() + label->width(); ++x)
            if (at({x, y}).lightness() > 160) ++ink;
    EXPECT_GT(ink, 50) << "the text is drawn";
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
    // A throwing handler makes the delivery return false and passes the exception with the place
    // "event handler" to the handler.
    EXPECT_FALSE(deliver_guarded([]() -> bool { throw std::runtime_error("click failed"); }, handler));
    EXPECT_EQ(seen, "event handler: click failed");
    EXPECT_TRUE(deliver_guarded([] { return true; }, handler));
}

}  // namespace
}  // namespace orv
