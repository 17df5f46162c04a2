#include "app/codecs/bmp_rle.h"

namespace Gdiplus {
namespace {

constexpr std::uint8_t kEscape = 0;
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

constexpr const char* kEndsInsideRun = "RLE data ends inside a run";
constexpr const char* kRunOverflows = "RLE run overflows its row";

}  // namespace

std::string DecodeRle(const BmpLayout& layout, const BmpPalette& palette, PixelBuffer& image) {
  const std::span<const std::uint8_t> stream = layout.pixels;
  const bool rle4 = layout.coding == BmpPixelCoding::Rle4;
  const std::int64_t width = layout.width;
  const std::int64_t height = layout.height;
  std::size_t at = 0;
  const auto available = [&](std::size_t count) { return stream.size() - at >= count; };
  std::int64_t x = 0;
  std::int64_t y = 0;  // in stored order
  const auto pixel = [&](std::int64_t column) {
    const auto row = static_cast<std::int32_t>(layout.topDown ? y : height - 1 - y);
    return image.Row(row) + 3 * column;
  };
  // Each step reads at least two bytes, so the loop is bounded by the stream's length; it
  // ends once it has moved past the last row, whatever follows.
  while (y < height) {
    if (at == stream.size()) return {};
    const std::uint8_t count = stream[at++];
    if (count != kEscape) {  // `count` pixels of one index, or of two alternating (RLE4)
      if (!available(1)) return kEndsInsideRun;
      const std::uint8_t value = stream[at++];
      if (x + count > width) return kRunOverflows;
      std::uint8_t* to = pixel(x);
      for (int i = 0; i < count; ++i, to += 3) {
        const auto index =
            rle4 ? static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value;
        palette.Put(index, to);
      }
      x += count;
      continue;
    }
    if (!available(1)) return kEndsInsideRun;
    const std::uint8_t code = stream[at++];
    switch (code) {
      case kEndOfLine:
        x = 0;
        ++y;
        break;
      case kEndOfBitmap:
        return {};
      case kDelta:
        if (!available(2)) return kEndsInsideRun;
        x += stream[at];
        y += stream[at + 1];
        at += 2;
        if (x >= width || y >= height) return "RLE delta moves outside the image";
        break;
      default: {  // `code` literal pixels, padded to a 16-bit boundary
        const std::size_t bytes = rle4 ? (code + 1u) / 2 : code;
        if (!available(bytes + bytes % 2)) return kEndsInsideRun;
        if (x + code > width) return kRunOverflows;
        palette.UnpackRow(stream.data() + at, code, rle4 ? 4 : 8, pixel(x));
        at += bytes + bytes % 2;
        x += code;
      }
    }
  }
  return {};
}

}  // namespace Gdiplus
