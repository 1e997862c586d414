#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("ORV Upscaler");
    window.setStyleSheet("background: #0b0d12;");
    window.resize(1280, 790);
    window.show();
    return app.exec();
}
