/*
 * Builds the dark look's fonts and palette and returns style-sheet text for shared widget kinds.
 * apply_dark_appearance sets the palette, font and a tool-tip rule on the whole application. The
 * other style functions only return strings, which callers set on single widgets. Their %N
 * placeholders are filled by QString::arg from the theme colours and the given sizes.
 */
#include "workspace/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace orv::theme {

// setFamilies gives an ordered list, so the fallback is used only where the first family is not
// installed; the size is in pixels, not points.
QFont ui_font(int pixels, bool bold) {
    QFont font;
    font.setFamilies({UI_FONT_FAMILY, UI_FONT_FALLBACK});
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont default_font() { return ui_font(DEFAULT_FONT_PIXELS); }

namespace {

// Each setColor(role, colour) sets every colour group. The later loop overrides only the Disabled
// group of the three text roles, so it must come last or it would be overwritten.
QPalette dark_palette() {
    const QColor window(ROOT_BACKGROUND);
    const QColor text(DEFAULT_TEXT);
    const QColor disabled(DISABLED_TEXT);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor("#1d1e1e"));
    palette.setColor(QPalette::AlternateBase, QColor("#2b2b2b"));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(SEGMENT_IDLE));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor("#ffffff"));
    palette.setColor(QPalette::Highlight, QColor(ACCENT));
    palette.setColor(QPalette::HighlightedText, QColor("#ffffff"));
    palette.setColor(QPalette::ToolTipBase, QColor("#2b2b2b"));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Link, QColor("#5ea7e8"));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

}  // namespace

void apply_dark_appearance(QApplication& app) {
    // Fusion is applied only when the style factory can create it; otherwise the platform style
    // stays and the palette is still set.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);
    app.setPalette(dark_palette());
    app.setFont(default_font());
    // Message boxes and dialogs keep the toolkit's own buttons, in the dark palette.
    app.setStyleSheet(QStringLiteral("QToolTip { color: %1; background: #2b2b2b; border: 1px solid #3a3a3a; }")
                          .arg(DEFAULT_TEXT));
}

// The multi-string arg fills %1, %2 and %3 in one pass (fill, hover, text); radius then fills %4
// and the disabled colour %5.
QString button_style(const QString& fill, const QString& hover, int radius, const QString& text) {
    // No outline: the keyboard focus is the ring around the button (FocusRing), not the style's
    // own box drawn inside it.
    return QStringLiteral(
               "QPushButton { background: %1; color: %3; border: none; border-radius: %4px; padding: 0 8px;"
               " outline: none; }"
               "QPushButton:hover { background: %2; }"
               "QPushButton:disabled { color: %5; }")
        .arg(fill, hover, text)
        .arg(radius)
        .arg(DISABLED_TEXT);
}

// The #name selector matches the objectName only. A border_width of zero or less writes "border:
// none", e.g. frame_style("card", fill, 8) gives "#card { background: fill; border-radius: 8px;
// border: none; }".
QString frame_style(const QString& name, const QString& fill, int radius, int border_width, const QString& border) {
    QString rule = QStringLiteral("#%1 { background: %2; border-radius: %3px;").arg(name, fill).arg(radius);
    if (border_width > 0)
        rule += QStringLiteral(" border: %1px solid %2;").arg(border_width).arg(border);
    else
        rule += QStringLiteral(" border: none;");
    return rule + " }";
}

QString label_style(const QString& colour) {
    return QStringLiteral("QLabel { color: %1; background: transparent; }").arg(colour);
}

// A 6px groove plus the handle's -6px top and bottom margins makes the handle 18px tall; at 18px
// wide with a 9px radius it is a circle.
QString slider_style() {
    return QStringLiteral(
               "QSlider { background: transparent; min-height: 20px; outline: none; }"
               "QSlider::groove:horizontal { height: 6px; background: %1; border-radius: 3px; }"
               "QSlider::sub-page:horizontal { background: %2; border-radius: 3px; }"
               "QSlider::add-page:horizontal { background: %1; border-radius: 3px; }"
               "QSlider::handle:horizontal { background: %3; width: 18px; margin: -6px 0; border-radius: 9px; }"
               "QSlider::handle:horizontal:hover { background: %4; }"
               "QSlider::handle:horizontal:disabled { background: #3b4a57; }")
        .arg(TRACK, SLIDER_PROGRESS, ACCENT, ACCENT_HOVER);
}

// Integer half of the height, so height 8 gives 4px fully round ends and height 7 gives 3px.
QString progress_style(const QString& bar, int height) {
    const int radius = height / 2;
    return QStringLiteral(
               "QProgressBar { background: %1; border: none; border-radius: %3px; }"
               "QProgressBar::chunk { background: %2; border-radius: %3px; }")
        .arg(TRACK, bar)
        .arg(radius);
}

// Zero-height add-line and sub-line remove the arrow buttons. The 3px side margins leave a
// 10px-wide handle in the 16px bar.
QString scrollbar_style(const QString& handle, const QString& hover) {
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 16px; margin: 0; }"
               "QScrollBar::handle:vertical { background: %1; min-height: 24px; border-radius: 6px; margin: 2px 3px; }"
               "QScrollBar::handle:vertical:hover { background: %2; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
        .arg(handle, hover);
}

}  // namespace orv::theme
