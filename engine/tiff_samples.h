// TIFF photos read with libtiff, as their samples are stored, for what Qt's TIFF reader gets wrong or
// loses: it turns CMYK into RGB by plain inversion and keeps no ink values (which a profile needs,
// engine/colour_conversion.h), drops the alpha of CMYK and of grey, reads 16-bit RGB stored one
// plane per colour as the first plane alone and refuses it in tiles, and cannot read 16-bit CMYK.
//
// Read: the first image of a TIFF with 8-bit or 16-bit unsigned samples (all of one size) of RGB
// colours, four inks (InkSet CMYK) or one grey tone (MinIsBlack or MinIsWhite), and at most
// MAX_TIFF_SAMPLES samples a pixel, the first extra sample that is an alpha, unassociated or
// associated, kept (for RGB the first extra sample also when its kind is not stated, as Qt's reader
// takes it) and the other extra samples skipped; strips or tiles, one plane or one per
// sample; no compression, LZW, Deflate or PackBits, with or without a predictor. Anything else
// (JPEG inside the TIFF, YCbCr, palettes, fewer or more bits, floating-point samples, ...) is left
// to Qt's reader. 16-bit samples are reduced to 8 bits rounded to the nearest, as Qt reduces them;
// colours premultiplied by an associated alpha are made straight (those under a fully transparent
// alpha are 0). The samples are given as stored: an orientation tag is not applied.
//
// Pure functions; any thread (each call opens its own libtiff handle). libtiff's warnings and
// errors about the file are never printed: a refusal names the problem in one line, with what
// libtiff said. Every strip and tile is checked against the file and against the most pixels its
// bytes can give before any memory is spent on the picture, and all sizes are counted in 64 bits,
// so a damaged or hostile file costs no more than its picture, which is at most
// PICTURE_MAX_PIXELS (engine/picture_io.h).
#pragma once

#include "engine/colour_conversion.h"

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <string>
#include <vector>

namespace orv {

inline constexpr int MAX_TIFF_SAMPLES = 16;

// What the first image of a TIFF stores, as far as its colours go.
struct TiffColours {
    // RGB (RGB, palette, YCbCr), CMYK (separated, four inks), grey, or other (also for a file that
    // is no TIFF or that libtiff cannot open).
    ProfileSpace space = ProfileSpace::other;
    // Why read_tiff_samples cannot read these samples; empty when it can (and for space other).
    std::string unreadable;
    // Whether read_tiff_samples gives an alpha channel (only when it can read the samples).
    bool alpha = false;
};

// Never throws. Moves the device's position.
TiffColours tiff_colours(QIODevice& device);

struct TiffSamples {
    QSize size;
    ProfileSpace space = ProfileSpace::cmyk;  // rgb, cmyk or grey
    // For RGB 3 bytes a pixel (R, G, B), for CMYK 4 (C, M, Y, K; 255 is full ink), for grey 1 (0 is
    // black, whichever way the file stores it); straight (not premultiplied), reduced to 8 bits;
    // rows one after another.
    std::vector<uchar> colours;
    QImage alpha;  // Grayscale8 when the photo has an alpha sample, else null
    int bits = 8;  // per sample as stored: 8 or 16
};

// The photo's samples. Throws std::runtime_error with one line naming the problem when the file is
// damaged, its picture is larger than PICTURE_MAX_PIXELS or its samples are not of the kind read
// here (tiff_colours tells beforehand), std::bad_alloc without the memory. Moves the device's
// position.
TiffSamples read_tiff_samples(QIODevice& device);

// Sends what libtiff says to readers that give it no handlers of their own (Qt's TIFF plug-in uses
// the same libtiff) to Qt's message handler as warnings, where the picture readers collect their
// decoders' messages (engine/picture_io.h), instead of printing it on standard error. Idempotent;
// any thread.
void send_libtiff_messages_to_qt();

}  // namespace orv
