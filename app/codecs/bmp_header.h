#pragma once
// The headers of a BMP file, read in place and checked against the file's length before any
// pixel is decoded: what the pixel data holds, where it starts, and that every byte the
// decoder will read lies inside the file.

#include <cstdint>
#include <span>
#include <string>

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

enum class BmpPixelCoding { Rgb, Rle8, Rle4, Bitfields };

// Red, green, blue and alpha masks of 16- and 32-bit pixels. An alpha mask of zero means an
// opaque image.
struct BmpMasks {
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
  std::uint32_t alpha = 0;
};

struct BmpLayout {
  std::int32_t width = 0;
  std::int32_t height = 0;  // rows, positive whichever way they are stored
  bool topDown = false;     // the first stored row is the top one
  int bitCount = 0;         // 1, 4, 8, 16, 24 or 32
  BmpPixelCoding coding = BmpPixelCoding::Rgb;
  // 16 and 32 bits: the masks in force, the format's defaults where the file names none.
  BmpMasks masks;
  // 1, 4 and 8 bits: the colour table, entries of `paletteEntryBytes` bytes B, G, R (, 0).
  std::span<const std::uint8_t> palette;
  int paletteEntryBytes = 4;
  // From the pixel data offset to the end of the file: RLE streams need not fill it, rows
  // of uncompressed pixels are known to fit in it.
  std::span<const std::uint8_t> pixels;
  // Bytes of one stored row of uncompressed pixels, padding to 4 bytes included.
  std::uint64_t rowBytes = 0;
};

// True when `file` starts like a BMP file.
bool LooksLikeBmp(std::span<const std::uint8_t> file);

// Fills `layout`, or fails with InvalidParameter (damage, or a form this decoder does not
// take) or ValueOverflow (more pixels than `maxPixels`, at most kMaxImagePixels) and one line
// in `reason`.
Status ReadBmpHeaders(std::span<const std::uint8_t> file, BmpLayout& layout, std::string& reason,
                      std::int64_t maxPixels = kMaxImagePixels);

}  // namespace Gdiplus
