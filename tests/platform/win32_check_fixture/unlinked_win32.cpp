// Fixture for the Windows build check: compiles cleanly, but calls into winmm, which the check
// does not link, so the link step must fail.
#include <windows.h>
#include <mmsystem.h>

unsigned long unlinked_ticks() { return timeGetTime(); }
