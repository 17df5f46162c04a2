#pragma once
// Whether an image has any pixel that is not fully opaque, for the encoders that choose their
// layout by it or cannot keep alpha at all.

#include <cstdint>

#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// True unless `image` is 32bppARGB with some alpha below 255; the other formats hold none.
bool IsOpaque(const PixelBuffer& image);

// True when every one of the `width` 32-bit ARGB pixels at `row` has alpha 255.
bool IsOpaqueArgbRow(const std::uint8_t* row, std::int32_t width);

}  // namespace Gdiplus
