#include "app/imaging/source_over.h"

#include <algorithm>
#include <cstddef>

#include "app/imaging/pixel_conversion.h"

namespace Gdiplus {
namespace {

// True when every 32bppARGB pixel of the row has alpha `value`. Checked in blocks so that the
// inner loop has no early exit and vectorises, while a row that fails usually fails in its
// first block.
bool EveryAlphaIs(const std::uint8_t* argb, std::int32_t count, std::uint8_t value) {
  constexpr std::int32_t kBlock = 64;
  for (std::int32_t start = 0; start < count; start += kBlock) {
    const std::int32_t end = std::min(count, start + kBlock);
    unsigned differing = 0;
    for (std::int32_t i = start; i < end; ++i) {
      differing |= static_cast<unsigned>(argb[static_cast<std::ptrdiff_t>(i) * 4 + 3] ^ value);
    }
    if (differing != 0) return false;
  }
  return true;
}

// With alphas as fractions of 255, source-over on straight colour is
//   a = as + ad (1 - as),   c = (cs as + cd ad (1 - as)) / a.
// Scaled by 255 x 255 both become exact integer ratios, rounded once at the end:
//   a x 255 x 255 = as 255 + ad (255 - as)  =: weight
//   c = (cs as 255 + cd ad (255 - as)) / weight.
// An opaque source gives weight = as 255 and c = cs, so that case needs no branch of its
// own. A transparent destination takes the source as it is, even a transparent one: a copy
// drawn onto a fresh bitmap must be the source byte for byte, colour under zero alpha
// included, because the filters blur every channel. Otherwise a transparent source pixel
// leaves the destination alone.
void BlendPixels(const std::uint8_t* source, std::uint8_t* destination,
                 PixelFormat destinationFormat, std::int32_t count) {
  const std::int32_t destinationBytes = BytesPerPixel(destinationFormat);
  const bool destinationAlpha = HasAlpha(destinationFormat);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t* s = source + static_cast<std::ptrdiff_t>(i) * 4;
    std::uint8_t* d = destination + static_cast<std::ptrdiff_t>(i) * destinationBytes;
    const std::uint32_t as = s[3];
    const std::uint32_t ad = destinationAlpha ? d[3] : 255;
    if (ad == 0) {
      std::copy(s, s + 4, d);
      continue;
    }
    if (as == 0) continue;
    const std::uint32_t sourceWeight = as * 255;
    const std::uint32_t destinationWeight = ad * (255 - as);
    const std::uint32_t weight = sourceWeight + destinationWeight;
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t sum = s[c] * sourceWeight + d[c] * destinationWeight;
      d[c] = static_cast<std::uint8_t>((2 * sum + weight) / (2 * weight));
    }
    if (destinationAlpha) {
      d[3] = static_cast<std::uint8_t>((2 * weight + 255) / (2 * 255));
    } else if (destinationBytes == 4) {
      d[3] = 255;
    }
  }
}

}  // namespace

void CompositeRow(const std::uint8_t* source, PixelFormat sourceFormat, std::uint8_t* destination,
                  PixelFormat destinationFormat, std::int32_t count) {
  // Most rows need no blending at all: a fresh destination or an opaque source row makes the
  // destination a plain conversion of the source. The destination test comes first because
  // drawing into a new bitmap is the common case and its rows pass it in full.
  const bool straightCopy = !HasAlpha(sourceFormat) ||
                            (HasAlpha(destinationFormat) && EveryAlphaIs(destination, count, 0)) ||
                            EveryAlphaIs(source, count, 255);
  if (straightCopy) {
    ConvertRow(source, sourceFormat, destination, destinationFormat, count);
  } else {
    BlendPixels(source, destination, destinationFormat, count);
  }
}

}  // namespace Gdiplus
