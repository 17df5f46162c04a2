/*
 * Builds the upright picture by walking the destination and asking, for each of its pixels, which
 * stored pixel belongs there. OrientPixels checks its input, allocates the result, then copies
 * whole pixels block by block through Mapping, so colour and alpha bytes pass unchanged.
 */
#include "app/codecs/orient_pixels.h"

#include <algorithm>
#include <cstring>

namespace Gdiplus {
namespace {

// Where the pixel shown at (x, y) is stored, for a stored image of width x height.
struct Mapping {
  int orientation;
  std::int32_t width;
  std::int32_t height;

  // Cases 5 to 8 swap the axes, so x then runs up to height - 1 and y up to width - 1. For a
  // stored 4 x 3 image and orientation 6, the result is 3 x 4 and its pixel (0, 0) comes from
  // stored (0, 2): the bottom left corner moves to the top left.
  void Source(std::int32_t x, std::int32_t y, std::int32_t& sx, std::int32_t& sy) const {
    switch (orientation) {
      case 2:
        sx = width - 1 - x, sy = y;
        break;
      case 3:
        sx = width - 1 - x, sy = height - 1 - y;
        break;
      case 4:
        sx = x, sy = height - 1 - y;
        break;
      case 5:
        sx = y, sy = x;
        break;
      case 6:
        sx = y, sy = height - 1 - x;
        break;
      case 7:
        sx = width - 1 - y, sy = height - 1 - x;
        break;
      case 8:
        sx = width - 1 - y, sy = x;
        break;
      default:
        sx = x, sy = y;
        break;
    }
  }
};

// Blocks of this many pixels a side keep a quarter turn's reads and writes in the cache.
constexpr std::int32_t kBlock = 64;

}  // namespace

Status OrientPixels(const BitmapData& source, int orientation, PixelBuffer& out) {
  // Cleared before the checks, so a refused call doesn't leave an earlier picture in `out`.
  out = PixelBuffer();
  if (orientation < 1 || orientation > 8) return Status::InvalidParameter;
  const PixelFormat format = source.PixelFormat;
  if (format != PixelFormat24bppRGB && format != PixelFormat32bppRGB &&
      format != PixelFormat32bppARGB) {
    return Status::InvalidParameter;
  }
  const auto width = static_cast<std::int32_t>(source.Width);
  const auto height = static_cast<std::int32_t>(source.Height);
  const bool swapped = orientation >= 5;
  // Uninitialised memory will do because the blocks below cover every pixel and the last loop
  // clears the row padding.
  const Status allocated = PixelBuffer::Allocate(swapped ? height : width, swapped ? width : height,
                                                 format, PixelBuffer::Fill::Uninitialised, out);
  if (allocated != Status::Ok) return allocated;
  const std::size_t step = static_cast<std::size_t>(GetPixelFormatSize(format) / 8);
  const auto* in = static_cast<const std::uint8_t*>(source.Scan0);
  const Mapping mapping{orientation, width, height};
  for (std::int32_t by = 0; by < out.Height(); by += kBlock) {
    for (std::int32_t bx = 0; bx < out.Width(); bx += kBlock) {
      for (std::int32_t y = by; y < std::min(out.Height(), by + kBlock); ++y) {
        std::uint8_t* row = out.Row(y);
        for (std::int32_t x = bx; x < std::min(out.Width(), bx + kBlock); ++x) {
          std::int32_t sx = 0, sy = 0;
          mapping.Source(x, y, sx, sy);
          // The offset is computed in signed ptrdiff_t, so a negative stride steps backwards from
          // Scan0 correctly.
          std::memcpy(row + static_cast<std::size_t>(x) * step,
                      in + std::ptrdiff_t{source.Stride} * sy +
                          static_cast<std::ptrdiff_t>(sx) * static_cast<std::ptrdiff_t>(step),
                      step);
        }
      }
    }
  }
  // 24-bit rows are padded to 4 bytes: the padding is defined too.
  const std::size_t rowBytes = static_cast<std::size_t>(out.Width()) * step;
  // A 24-bit row 5 pixels wide has 15 bytes of pixels in a stride of 16, leaving 1 to clear.
  const std::size_t padding = static_cast<std::size_t>(out.Stride()) - rowBytes;
  for (std::int32_t y = 0; padding > 0 && y < out.Height(); ++y)
    std::memset(out.Row(y) + rowBytes, 0, padding);
  return Status::Ok;
}

}  // namespace Gdiplus
