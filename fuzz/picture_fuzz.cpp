// libFuzzer target for the picture readers: every input is written to a file and read as the
// program reads a photo, first the header, then the whole picture. Anything but a picture or a
// PictureError is a finding, as is whatever the sanitizers report on the way.
//
// The CMYK TIFF reader is also run on every input straight from memory: the program only reaches
// it for a TIFF whose embedded profile converts CMYK and whose header Qt accepts, which most
// mutations of a seed break long before they reach the inks.
#include "engine/cmyk_tiff.h"
#include "engine/picture_io.h"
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

void read_cmyk_tiff_inks(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) return;
    QBuffer buffer;
    buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!buffer.open(QIODevice::ReadOnly)) return;
    const orv::TiffColours colours = orv::tiff_colours(buffer);
    if (colours.space != orv::ProfileSpace::cmyk) return;
    try {
        const orv::CmykSamples samples = orv::read_cmyk_tiff(buffer);
        // The reader's promise: four inks for every pixel, and an alpha of the same size.
        if (samples.cmyk.size() != std::size_t(samples.size.width()) * std::size_t(samples.size.height()) * 4) __builtin_trap();
        if (!samples.alpha.isNull() && samples.alpha.size() != samples.size) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    read_cmyk_tiff_inks(data, size);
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
