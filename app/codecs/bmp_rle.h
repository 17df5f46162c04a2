#pragma once
// BMP run-length data (RLE8 and RLE4) decoded into an image. Runs that overflow their row,
// deltas that leave the image and data that ends inside a run are faults, not clamped or
// guessed at. A stream that ends cleanly between two runs, before its end-of-bitmap code,
// is whole: the pixels it never reaches, like those a delta skips, keep what the image held.

#include <cstdint>
#include <span>
#include <string>

#include "app/codecs/bmp_header.h"
#include "app/codecs/bmp_palette.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// Writes the pixels of `layout`'s stream into `image` (24bppRGB, the layout's size). Returns
// why the stream cannot be decoded as it stands, or an empty string.
std::string DecodeRle(const BmpLayout& layout, const BmpPalette& palette, PixelBuffer& image);

}  // namespace Gdiplus
