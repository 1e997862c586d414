// The small loading splash shown while the slow facilities load, before any other window exists.
// It is drawn once and not serviced again until it is destroyed. Interface thread only.
#pragma once

#include "app/command_line.h"

#include <QRect>
#include <memory>
#include <string>

class QWidget;

namespace orv {

inline constexpr int SPLASH_WIDTH = 560;
inline constexpr int SPLASH_HEIGHT = 150;

// The splash's language: --language, else the Windows interface language, else the locale's,
// when _STARTUP_AI_TEXTS has it; "EN" otherwise. Never reads the saved preference.
std::string _startup_language(const CommandLineOptions& options);

// The splash's place: centred on a screen of the given size, never left of or above its origin.
QRect splash_geometry(int screen_width, int screen_height);

// Creates, shows and draws the splash; nothing when that fails (no display, any toolkit failure).
std::unique_ptr<QWidget> _create_ai_splash(const std::string& language);

}  // namespace orv
