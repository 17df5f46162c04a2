/*
 * Steps through the stream with a read offset and a pixel position, storing no pixel. A nonzero
 * first byte is a run length; after a zero, the second byte is an end of line, end of bitmap,
 * delta or literal count. The first fault ends the walk and its text is the result.
 */
#include "app/codecs/bmp_rle_check.h"

namespace Gdiplus {
namespace {

constexpr std::uint8_t kEscape = 0;
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

constexpr const char* kEndsInsideRun = "RLE data ends inside a run";
constexpr const char* kRunOverflows = "RLE run overflows its row";

}  // namespace

std::string FindRleFault(std::span<const std::uint8_t> stream, std::int32_t width,
                         std::int32_t height, int bitsPerPixel) {
  std::size_t at = 0;
  // `at` never passes the size, so this subtraction cannot wrap.
  const auto available = [&](std::size_t count) { return stream.size() - at >= count; };
  std::int64_t x = 0;
  std::int64_t y = 0;
  // The reader stops once it has moved past the last row, whatever follows.
  while (y < height) {
    if (at == stream.size()) return {};
    const std::uint8_t count = stream[at++];
    if (count != kEscape) {  // a run of `count` pixels of one value
      if (!available(1)) return kEndsInsideRun;
      ++at;
      if (x + count > width) return kRunOverflows;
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
        // Stricter than the run check: at width 10, x = 8 plus 2 is a fault here, while a run may
        // end there.
        if (x >= width || y >= height) return "RLE delta moves outside the image";
        break;
      default: {  // `code` literal pixels, padded to a 16-bit boundary
        // RLE4 packs two pixels a byte: code 5 takes 3 bytes and one of padding, so 4 are skipped.
        const std::size_t bytes = bitsPerPixel == 8 ? code : (code + 1u) / 2;
        if (!available(bytes + bytes % 2)) return kEndsInsideRun;
        at += bytes + bytes % 2;
        if (x + code > width) return kRunOverflows;
        x += code;
      }
    }
  }
  return {};
}

}  // namespace Gdiplus
