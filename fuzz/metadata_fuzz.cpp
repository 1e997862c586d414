// libFuzzer target for reading a photo's metadata: every input is written to a file, its
// metadata read as the program reads it before an upscale (the container walk, the limits, Exiv2)
// and written into a small PNG result. read_from and written_into never throw; anything they let
// out is a finding, as is whatever the sanitizers report on the way.
#include "metadata/metadata.h"
#include "picture/picture_io.h"
#include "fuzz/fuzz_file.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {
// A small PNG with a profile for the photo's to replace, as write_picture hands it over.
QByteArray result_png() {
    QImage picture(8, 6, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    picture.setColorSpace(QColorSpace(QColorSpace::SRgb));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(picture);
    return bytes;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QByteArray result = result_png();
    const orv::PictureMetadata metadata = orv::read_photo_metadata(orv::fuzz::input_file(data, size));
    if (!metadata.empty()) {
        std::string problems;
        metadata.written_into(result, QSize(8, 6), problems);
    }
    return 0;
}
