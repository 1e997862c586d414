// 16-bit RGB PNG photos whose transparency is one colour (a tRNS chunk naming the colour that is
// transparent). Qt's PNG reader gives them as 64-bit RGBA without turning that colour into alpha,
// filling each row of four samples a pixel with rows of three, which scrambles every row. Read
// without their tRNS chunks, they are opaque 16-bit RGB, which Qt's reader reads right; the alpha is
// then made here from the colour, compared at its full 16 bits, as PNG defines it.
//
// Pure functions, and a read-only view of a device that lives no longer than the device; any
// thread, one view per reader.
#pragma once

#include <QIODevice>
#include <QImage>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orv {

struct PngColourKey {
    std::uint16_t red = 0, green = 0, blue = 0;  // the transparent colour's 16-bit samples
    // Every tRNS chunk before the image data, whole: where it starts and how many bytes it takes.
    std::vector<std::pair<qint64, qint64>> chunks;
};

// The colour key of a 16-bit RGB PNG: its first tRNS chunk before the image data that libpng
// takes (six bytes, a sound checksum). Nothing for any other file or picture. Reads the chunks up
// to the image data through the device; never throws. Moves the device's position.
std::optional<PngColourKey> wide_rgb_colour_key(QIODevice& png);

// The bytes of a device without some ranges of them, as one read-only file. The ranges are sorted
// and apart; reading through the view moves the device's position.
class DeviceWithout : public QIODevice {
public:
    DeviceWithout(QIODevice& device, std::vector<std::pair<qint64, qint64>> left_out);

    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char* data, qint64 max) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& device_;
    std::vector<std::pair<qint64, qint64>> left_out_;
};

// picture (16-bit RGB, as Qt's reader gives the photo without its key) as Format_RGBA64, with alpha
// 0 where its colour is the key's and full elsewhere. Throws std::bad_alloc without the memory.
QImage with_colour_key(QImage picture, const PngColourKey& key);

}  // namespace orv
