// libFuzzer target for the picture readers: every input is written to a file and read as the
// program reads a photo, first the header, then the whole picture. Anything but a picture or a
// PictureError is a finding, as is whatever the sanitizers report on the way.
#include "engine/picture_io.h"
#include "fuzz/fuzz_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::set_picture_allocation_limit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
