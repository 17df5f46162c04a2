#pragma once
// BMP files decoded by this program's own code, read in place from the caller's bytes: every
// header version (OS/2 1.x core, Windows 3 info with its mask words, V2 to V5), 1, 4 and 8-bit
// palettes, RLE8 and RLE4, 16 and 32-bit bit fields, 24 bits, rows stored either way up.
//
// Every header is checked against the file's length and the size against the pixel limit
// before the image is allocated; the image and a few small tables are all that it holds.
// Palette images and 24-bit files come out as 24bppRGB, 16 and 32-bit ones as 32bppRGB (the
// fourth byte 255), or 32bppARGB when a header names an alpha mask.

#include <cstdint>
#include <span>
#include <string>

#include "app/codecs/bmp_header.h"
#include "app/imaging/gdiplus_types.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// Fails with InvalidParameter for damage or a form it does not take, ValueOverflow for an
// image of more than `maxPixels` (at most the pixel limit) and OutOfMemory when the
// allocation fails, `image` then empty and `reason` one line.
Status DecodeBmp(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
                 std::int64_t maxPixels = kMaxImagePixels);

}  // namespace Gdiplus
