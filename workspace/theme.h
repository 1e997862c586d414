// The program's dark look: the application-wide palette and default font, and the style sheets
// of the few widget kinds whose look is shared (buttons, frames, labels, segmented buttons,
// sliders, progress bars, scroll bars). Colours and sizes that belong to one control are given
// where that control is built; what is here stands in for the toolkit's dark appearance and its
// blue colour theme. Interface thread only.
#pragma once

#include <QFont>
#include <QString>

class QApplication;
class QWidget;

namespace orv::theme {

// Every control's font family, with a fallback for systems that lack it.
inline constexpr const char* UI_FONT_FAMILY = "Segoe UI";
inline constexpr const char* UI_FONT_FALLBACK = "DejaVu Sans";

// The dark appearance's own colours, used where a control sets none of its own.
inline constexpr const char* ROOT_BACKGROUND = "#0b0d12";
inline constexpr const char* DEFAULT_TEXT = "#dce4ee";
inline constexpr const char* DISABLED_TEXT = "#999999";
inline constexpr const char* ACCENT = "#1f6aa5";        // selected segment, slider knob
inline constexpr const char* ACCENT_HOVER = "#144870";
inline constexpr const char* SEGMENT_IDLE = "#4a4a4a";  // segmented button track and unselected segments
inline constexpr const char* SEGMENT_IDLE_HOVER = "#696969";
inline constexpr const char* TRACK = "#4a4d50";         // slider and progress bar track
inline constexpr const char* SLIDER_PROGRESS = "#aab0b5";
// The keyboard focus ring (FocusRing): amber, which no control uses, and at least 3:1 against
// every colour it is drawn over (the window, sidebar and header backgrounds, a segmented
// button's track and its selected segment).
inline constexpr const char* FOCUS_RING_COLOUR = "#ffc53d";
inline constexpr int DEFAULT_FONT_PIXELS = 13;
inline constexpr int BUTTON_RADIUS = 6;

// The UI font at a size in pixels.
QFont ui_font(int pixels, bool bold = false);
// The default label font of the dark appearance.
QFont default_font();

// Switches the whole application to the dark appearance: Fusion style, dark palette, default
// font, and the shared rules for scroll bars and tool tips. Applying it again is harmless.
void apply_dark_appearance(QApplication& app);

// A push button filled with fill and hover colours, with the appearance's text colours.
QString button_style(const QString& fill, const QString& hover, int radius = BUTTON_RADIUS,
                     const QString& text = DEFAULT_TEXT);
// A frame named name (its objectName) with a fill, a corner radius and an optional border;
// the rule applies to that frame only, not to its children.
QString frame_style(const QString& name, const QString& fill, int radius = 0, int border_width = 0,
                    const QString& border = {});
// A label's text colour.
QString label_style(const QString& colour);
QString slider_style();
QString progress_style(const QString& bar, int height);
// A vertical scroll bar whose handle has the given colours on a transparent track.
QString scrollbar_style(const QString& handle, const QString& hover);

}  // namespace orv::theme
