// The limits every picture reader keeps, whichever decoder reads the photo.
#pragma once

#include <cstdint>

namespace orv {

// The largest photo decoded at all, in pixels.
inline constexpr std::int64_t PICTURE_MAX_PIXELS = 250000000;

}  // namespace orv
