#pragma once
// TIFF decoding through libtiff, of the first image of a file (classic or BigTIFF): 8-bit
// samples (also 1, 2 and 4-bit grey and palettes), chunky (not planar), stored in strips or tiles, uncompressed or compressed with
// LZW or deflate, with or without the horizontal predictor. Later images and sub-images are
// not read, so no chain of directories is followed.
//
// - Grey (black or white at 0), grey with alpha, RGB, RGBA and 8-bit palettes; anything else
//   (other sample sizes, floating-point or signed samples, CMYK, YCbCr, Lab, separate planes,
//   other compressions) is refused with one line naming what was found.
// - An extra sample is alpha: premultiplied ("associated") alpha is divided out, unassociated
//   or unspecified alpha is taken as it is. Images with alpha are 32bppARGB, the others
//   32bppRGB. Palette entries are 16-bit, or 8-bit when no entry is over 255, as libtiff's
//   own reader takes them.
// - The size is checked against kMaxImagePixels, a tile's buffer against
//   kMaxTiffTileBytes, before anything is allocated; libtiff's own allocations are capped
//   (tiff_library.h). Rows are decoded one at a time from strips, so a strip costs no more
//   memory than a row.
// - A strip or tile that cannot be decoded fails the whole file: every pixel handed out was
//   decoded. Nothing is printed.

#include <cstdint>
#include <span>
#include <string>

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// The largest tile read: 1024 x 1024 tiles of 4 samples with room to spare.
inline constexpr std::int64_t kMaxTiffTileBytes = std::int64_t{16} << 20;

// True when `file` starts as a TIFF or BigTIFF file does, in either byte order.
bool LooksLikeTiff(std::span<const std::uint8_t> file);

// Decodes `file` into `image`; on failure `image` is empty and `reason` is one line. An image
// of more than `maxPixels` (at most the pixel limit) fails with ValueOverflow before any pixel
// is allocated.
Status DecodeTiff(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
                  std::int64_t maxPixels = kMaxImagePixels);

}  // namespace Gdiplus
