#include "app/startup.h"

#if defined(__SANITIZE_ADDRESS__)
// ONNX Runtime keeps a few bytes from its start-up to the end of the process; that is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }
#endif

int main(int argc, char** argv) { return orv::run_program(argc, argv); }
