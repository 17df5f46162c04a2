#pragma once
// Writes TIFF files in memory with libtiff's own writer, in the forms a decoder must take
// (grey, grey with alpha, RGB, RGBA, palettes; none, LZW or deflate; strips or tiles; classic
// or BigTIFF) and in forms it must refuse (other sample sizes and formats, colour spaces,
// separate planes, compressions). Bytes are patched for hostile ones with SetTiffTag.
//
//   Picture picture = Picture::Filled(16, 8, 0x80FF0000);
//   std::vector<std::uint8_t> file = test_support::BuildTiff(picture, {.layout =
//   TiffLayout::Rgba});
//
// Misuse throws std::invalid_argument.

#include <cstdint>
#include <vector>

#include "tests/support/bmp_builder.h"

namespace test_support {

enum class TiffLayout {
  Grey,           // black at 0
  GreyWhiteZero,  // white at 0
  GreyAlpha,      // unassociated alpha
  Rgb,
  Rgba,  // unassociated alpha
  RgbaPremultiplied,
  RgbaUnspecified,  // an extra sample of unspecified meaning
  Palette,          // each distinct colour of the picture an entry, entries v * 257
};

struct TiffOptions {
  TiffLayout layout = TiffLayout::Rgb;
  // 1 none, 5 LZW, 8 deflate, or any other scheme libtiff writes.
  std::uint16_t compression = 1;
  // 2 for the horizontal predictor.
  std::uint16_t predictor = 1;
  // Strips of this many rows; 0: tiles of tileSize x tileSize instead.
  std::uint32_t rowsPerStrip = 3;
  std::uint32_t tileSize = 16;
  bool bigTiff = false;
  // 1 to 8 for an orientation tag; 0 for none.
  std::uint16_t orientation = 0;
  // 1, 2 or 4 bits pack grey levels (their high bits) and palette indices, in strips only.
  // Forms to refuse are written with their own bits and meanings, the picture's bytes reused
  // as they come.
  std::uint16_t bitsPerSample = 8;
  std::uint16_t sampleFormat = 1;
  std::uint16_t photometric = 0;      // 0: the layout's own
  std::uint16_t samplesPerPixel = 0;  // 0: the layout's own
  bool separatePlanes = false;
};

// `picture` (0xAARRGGBB; grey layouts take the green channel) as a TIFF file.
std::vector<std::uint8_t> BuildTiff(const Picture& picture, const TiffOptions& options = {});

// Sets the value of the first directory's entry for `tag` in a classic little-endian file
// to `value` (its first value, whatever its type and count). Throws when the tag is missing.
void SetTiffTag(std::vector<std::uint8_t>& file, std::uint16_t tag, std::uint32_t value);

}  // namespace test_support
