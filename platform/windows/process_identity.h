// The process-wide Windows settings made once at start-up, before the application root exists:
// per-monitor DPI awareness and the explicit application identity (which groups the program's
// windows on the task bar under its own icon). Away from Windows both do nothing. Failures are
// silent: the process then keeps the behaviour it started with.
#pragma once

#include "platform/windows/desktop.h"

namespace orv {

inline constexpr int PROCESS_PER_MONITOR_DPI_AWARE = 2;
inline constexpr const wchar_t* ORV_APP_USER_MODEL_ID = L"ORV.Upscaler.Application";

// SetProcessDpiAwareness(per monitor); the older SetProcessDPIAware only where that function is
// missing altogether.
void _enable_windows_dpi_awareness(Desktop& desktop);
void _enable_windows_dpi_awareness();  // on system_desktop()

// SetCurrentProcessExplicitAppUserModelID(ORV_APP_USER_MODEL_ID).
void _set_windows_app_id(Desktop& desktop);
void _set_windows_app_id();  // on system_desktop()

}  // namespace orv
