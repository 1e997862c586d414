// Photos with transparency. Such a photo is held as RGBA8888 (straight, not premultiplied), every
// other photo as RGB888. The network and the base enlargement work on the colours alone, with the
// hidden colours next to visible pixels filled from them (colours_for_enlargement); the alpha
// channel is enlarged on its own with the bicubic filter of the base and joined to the result.
// Pure functions; any thread; failures throw std::bad_alloc or std::invalid_argument as stated.
#pragma once

#include <QImage>
#include <QSize>

namespace orv {

// Whether picture has an alpha channel with any pixel that is not fully opaque.
bool has_transparency(const QImage& picture);

// Whether picture is held as a photo with transparency (RGBA8888).
inline bool is_translucent(const QImage& picture) { return picture.format() == QImage::Format_RGBA8888; }

// The colours of picture as RGB888, alpha left aside (the picture itself when it is RGB888).
QImage colour_channels(const QImage& picture);

// The colours of picture (RGBA8888) as RGB888 for enlarging: under fully transparent pixels up to
// EDGE_FILL_PIXELS away from a visible one, the mean of their filled or visible neighbours instead
// of the hidden colours, which the enlargement would otherwise carry into the edges that stay
// visible (a fringe). Hidden colours further away are kept.
inline constexpr int EDGE_FILL_PIXELS = 4;
QImage colours_for_enlargement(const QImage& picture);

// The alpha channel of picture as a Grayscale8 picture (255 everywhere when it has none).
QImage alpha_channel(const QImage& picture);

// The alpha channel of picture enlarged (or reduced) to size with the bicubic filter that makes
// the blend base, as Grayscale8; the channel itself when the sizes match.
QImage enlarged_alpha(const QImage& picture, QSize size);

// colours (any opaque format, read as RGB) with alpha (Grayscale8 of the same size; throws
// std::invalid_argument otherwise) as RGBA8888.
QImage with_alpha(const QImage& colours, const QImage& alpha);

// picture composed over white, as image editors flatten for formats without alpha (JPEG); RGB888.
// A picture without alpha comes back as RGB888 unchanged.
QImage flattened_on_white(const QImage& picture);

}  // namespace orv
