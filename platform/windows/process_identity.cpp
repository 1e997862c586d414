#include "platform/windows/process_identity.h"

namespace orv {

void _enable_windows_dpi_awareness(Desktop& desktop) {
    if (!desktop.available()) return;
    // Windows before 8.1 has no shcore; the system-wide awareness is the best it offers.
    if (!desktop.set_process_dpi_awareness(PROCESS_PER_MONITOR_DPI_AWARE)) desktop.set_process_dpi_aware();
}

void _enable_windows_dpi_awareness() { _enable_windows_dpi_awareness(system_desktop()); }

void _set_windows_app_id(Desktop& desktop) {
    if (!desktop.available()) return;
    desktop.set_app_user_model_id(ORV_APP_USER_MODEL_ID);
}

void _set_windows_app_id() { _set_windows_app_id(system_desktop()); }

}  // namespace orv
