// libFuzzer target for the picture readers: every input is written to a file and read as the
// program reads a photo, first the header, then the whole picture. Anything but a picture or a
// PictureError is a finding, as is whatever the sanitizers report on the way.
//
// The TIFF samples reader is also run on every input straight from memory: the program only
// reaches it for a TIFF whose header Qt's reader accepts as well, which most mutations of a seed
// break long before they reach the samples.
#include "engine/picture_io.h"
#include "engine/tiff_samples.h"
#include "fuzz/fuzz_file.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::set_picture_allocation_limit();
    return 0;
}

namespace {

void read_tiff_samples_from_memory(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) return;
    QBuffer buffer;
    buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!buffer.open(QIODevice::ReadOnly)) return;
    const orv::TiffColours colours = orv::tiff_colours(buffer);
    if (colours.space == orv::ProfileSpace::other) return;
    try {
        const orv::TiffSamples samples = orv::read_tiff_samples(buffer);
        // The reader's promise: three colours, four inks or one tone for every pixel, and an alpha of
        // the same size.
        const std::size_t colours_per_pixel = samples.space == orv::ProfileSpace::cmyk  ? 4
                                              : samples.space == orv::ProfileSpace::rgb ? 3
                                                                                       : 1;
        if (samples.colours.size() != std::size_t(samples.size.width()) * std::size_t(samples.size.height()) * colours_per_pixel)
            __builtin_trap();
        if (!samples.alpha.isNull() && samples.alpha.size() != samples.size) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    read_tiff_samples_from_memory(data, size);
    const std::filesystem::path& file = orv::fuzz::input_file(data, size);
    try {
        orv::read_picture_header(file);
    } catch (const orv::PictureError&) {
    }
    try {
        orv::read_picture(file);
    } catch (const orv::PictureError&) {
    }
    return 0;
}
