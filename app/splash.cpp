#include "app/splash.h"

#include "app/constants.h"
#include "core/rounding.h"
#include "i18n/language_detection.h"
#include "platform/windows/ui_language.h"
#include "workspace/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace orv {
namespace {

// How long the splash waits for the window system to expose it; only a display that never
// exposes the window makes it wait this long.
constexpr int SPLASH_EXPOSE_WAIT_MS = 1000;

// Draws the splash on the screen now. A window's drawing reaches the screen only once the window
// system has exposed it, which on X11 comes some moments after show(); drawn earlier, the window
// stays black until the event loop runs again, which is after the slow loading the splash is for.
void draw_on_screen_now(QWidget& splash) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWindow* window = splash.windowHandle();
    QElapsedTimer waited;
    waited.start();
    while (window && !window->isExposed() && waited.elapsed() < SPLASH_EXPOSE_WAIT_MS) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!window->isExposed()) QThread::msleep(2);
    }
    splash.repaint();
    QCoreApplication::processEvents();  // hands the drawing to the window system
}

}  // namespace

std::string _startup_language(const CommandLineOptions& options) {
    std::optional<std::string> code = options.language;
    if (!code) code = windows_ui_language_code();
    if (!code) code = _language_from_locale_name(QLocale::system().name().toStdString());
    if (code && !table_entry(_STARTUP_AI_TEXTS, *code).empty()) return *code;
    return "EN";
}

QRect splash_geometry(int screen_width, int screen_height) {
    const auto x = std::max<std::int64_t>(0, floor_div(screen_width - SPLASH_WIDTH, 2));
    const auto y = std::max<std::int64_t>(0, floor_div(screen_height - SPLASH_HEIGHT, 2));
    return QRect(static_cast<int>(x), static_cast<int>(y), SPLASH_WIDTH, SPLASH_HEIGHT);
}

std::unique_ptr<QWidget> _create_ai_splash(const std::string& language) {
    try {
        auto splash = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
        splash->setObjectName("ai_splash");
        splash->setStyleSheet("#ai_splash { background: #0f1218; }");
        splash->setAttribute(Qt::WA_StyledBackground);
        QPalette dark = splash->palette();
        dark.setColor(QPalette::Window, QColor("#0f1218"));
        splash->setPalette(dark);
        splash->setAutoFillBackground(true);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QSize size = screen ? screen->geometry().size() : QSize(SPLASH_WIDTH, SPLASH_HEIGHT);
        splash->setGeometry(splash_geometry(size.width(), size.height()));

        auto* frame = new QVBoxLayout(splash.get());
        frame->setContentsMargins(38, 28, 38, 28);
        frame->setSpacing(0);
        auto* label = new QLabel(QString::fromUtf8(table_entry(_STARTUP_AI_TEXTS, language).data()), splash.get());
        label->setFont(theme::ui_font(14, true));
        label->setStyleSheet("QLabel { color: #f4f7fb; background: #0f1218; }");
        label->setAlignment(Qt::AlignCenter);
        frame->addWidget(label);
        frame->addSpacing(18);

        auto* bar = new QProgressBar(splash.get());
        bar->setObjectName("ORV_Green_Horizontal_TProgressbar");
        bar->setRange(0, 0);  // moving block
        bar->setTextVisible(false);
        bar->setFixedHeight(14);
        bar->setMinimumWidth(470);
        bar->setStyleSheet(
            "QProgressBar { background: #252a35; border: 1px solid #252a35; border-radius: 0; }"
            "QProgressBar::chunk { background: #1d9b67; border-top: 1px solid #1d9b67; border-bottom: 1px solid #168057; }");
        frame->addWidget(bar);
        frame->addStretch(1);

        splash->show();
        splash->raise();
        draw_on_screen_now(*splash);
        return splash;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace orv
