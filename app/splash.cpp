#include "app/splash.h"

#include "app/constants.h"
#include "core/rounding.h"
#include "i18n/language_detection.h"
#include "platform/windows/ui_language.h"
#include "workspace/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace orv {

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
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        splash->repaint();
        QCoreApplication::processEvents();
        return splash;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace orv
