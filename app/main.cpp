#include "app/startup.h"

#if defined(__SANITIZE_ADDRESS__)
// ONNX Runtime keeps a few bytes from its start-up to the end of the process; that is not ours.
// On a real X display Qt's platform plug-in brings in D-Bus, which keeps a buffer to the end of
// the process; that is not ours either.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\nleak:libdbus-1.so\n"; }
#endif

int main(int argc, char** argv) { return orv::run_program(argc, argv); }
