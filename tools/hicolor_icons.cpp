// Writes every picture of the program's .ico as a PNG where the freedesktop icon theme "hicolor"
// looks for it: <output>/<n>x<n>/apps/<name>.png. Used by the Linux installation.
//   hicolor_icons ICO OUTPUT_FOLDER NAME
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: hicolor_icons ICO OUTPUT_FOLDER NAME\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    int written = 0;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i)) break;
        const QImage picture = reader.read();
        if (picture.isNull() || picture.width() != picture.height()) continue;
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(picture.width());
        QDir().mkpath(folder);
        if (!picture.save(folder + "/" + QString::fromLocal8Bit(argv[3]) + ".png", "PNG")) {
            std::fprintf(stderr, "hicolor_icons: cannot write into %s\n", qPrintable(folder));
            return 1;
        }
        ++written;
    }
    if (written == 0) {
        std::fprintf(stderr, "hicolor_icons: no square picture in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
