// Entry point of every test executable: a QApplication (offscreen unless a platform is chosen)
// so that widget and picture tests run without a display.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// ONNX Runtime keeps a few bytes from its start-up to the end of the process; that is not ours,
// and every test executable that runs a job loads it.
// On a real X display Qt's platform plug-in brings in D-Bus, which keeps a buffer to the end of
// the process; that is not ours either.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\nleak:libdbus-1.so\n"; }
#endif

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
