// The samples of CMYK and grey TIFF photos, read as they are stored, for what Qt's TIFF reader
// loses: it turns CMYK into RGB by plain inversion and keeps no ink values (which a profile needs,
// engine/colour_conversion.h), and it drops the alpha of CMYK and of grey with alpha (of either
// kind, leaving an associated alpha's colours premultiplied).
//
// Read: the first image of a classic TIFF (not BigTIFF) with 8-bit or 16-bit unsigned samples (all
// of one size), four inks (InkSet CMYK) or one grey tone (MinIsBlack or MinIsWhite), and at most a
// few extra samples, of which the first alpha, unassociated or associated, is kept; strips or tiles,
// one plane or one per sample; no compression, LZW, Deflate or PackBits, with or without the
// horizontal predictor. Anything else (JPEG inside the TIFF, floating-point samples, ...) is left
// to Qt. 16-bit samples are reduced to 8 bits rounded to the nearest, as Qt reduces them; colours
// premultiplied by an associated alpha are made straight (those under a fully transparent alpha 0).
//
// Pure functions; any thread. Every offset and count in the file is checked against the file and
// the picture's size before it is used, and every strip against the most pixels its bytes can
// give, so a damaged or hostile file costs no more than its picture, which is at most
// PICTURE_MAX_PIXELS (engine/picture_io.h).
#pragma once

#include "engine/colour_conversion.h"

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <string>
#include <vector>

namespace orv {

// What the first image of a TIFF stores, as far as its colours go.
struct TiffColours {
    ProfileSpace space = ProfileSpace::other;  // CMYK (separated, four inks), grey, RGB (RGB, palette, YCbCr) or other
    // For CMYK and grey: why read_tiff_samples cannot read these samples; empty when it can.
    std::string unreadable;
    // Whether read_tiff_samples gives an alpha channel (only when it can read the samples).
    bool alpha = false;
};

// Never throws: a file that is no TIFF, or damaged before its first image's tags, gives space other.
// Moves the device's position.
TiffColours tiff_colours(QIODevice& device);

struct TiffSamples {
    QSize size;
    ProfileSpace space = ProfileSpace::cmyk;  // cmyk or grey
    // For CMYK 4 bytes a pixel (C, M, Y, K; 255 is full ink), for grey 1 (0 is black, whichever
    // way the file stores it); straight (not premultiplied), reduced to 8 bits; rows one after another.
    std::vector<uchar> colours;
    QImage alpha;  // Grayscale8 when the photo has an alpha sample, else null
    int bits = 8;  // per sample as stored: 8 or 16
};

// The photo's samples, as stored (an orientation tag is not applied). Throws std::runtime_error
// with one line naming the problem when the file is damaged, its picture is larger than
// PICTURE_MAX_PIXELS or its samples are not of the kind read here (tiff_colours tells
// beforehand), std::bad_alloc without the memory. Moves the device's position.
TiffSamples read_tiff_samples(QIODevice& device);

}  // namespace orv
