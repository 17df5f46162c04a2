/*
 * Scans alpha row by row, stopping at the first value below 255; formats other than 32bppARGB need
 * no scan.
 */
#include "app/codecs/pixel_opacity.h"

namespace Gdiplus {

bool IsOpaque(const PixelBuffer& image) {
  if (image.Format() != PixelFormat32bppARGB) return true;
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    if (!IsOpaqueArgbRow(image.Row(y), image.Width())) return false;
  }
  return true;
}

bool IsOpaqueArgbRow(const std::uint8_t* row, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x) {
    // Alpha is the last of a pixel's four bytes.
    if (row[4 * x + 3] != 0xFF) return false;
  }
  return true;
}

}  // namespace Gdiplus
