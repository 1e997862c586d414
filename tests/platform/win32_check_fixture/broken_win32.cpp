// Fixture for the Windows build check: valid C++ with one warning, which -Werror must reject.
#include <windows.h>

int broken_window_count() {
    int unused_count = 0;
    return IsWindow(nullptr) ? 1 : 0;
}
