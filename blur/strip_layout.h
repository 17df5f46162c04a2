#pragma once
// How the columns of an image are cut into strips that are blurred down independently. A
// strip's rows should be long: memory is then read in long runs that the prefetcher
// follows, where narrow strips would touch a new page on every row. So the width is split
// only to give each thread a strip of its own, and into strips no wider than the caller's
// buffers for one strip hold. Strips are whole cache lines wide where they can be, so that
// rows that start on a line keep every strip's row on lines of its own: a line that two
// strips share is written by two threads, and a streaming store of part of a line makes
// memory read the line.

#include <algorithm>
#include <cstdint>

#include "blur/column_half.h"
#include "blur/pixel_address.h"

namespace blur {

class StripLayout {
 public:
  StripLayout(std::int32_t width, int threads, std::int32_t maxPixels = kMaxStripPixels)
      : width_(width) {
    // Below this a strip's row is too short for the prefetcher to be of use.
    constexpr std::int32_t kMinPixels = 256;
    constexpr std::int32_t kLinePixels = 64 / kBytesPerPixel;
    auto lines = [](std::int32_t pixels) { return pixels / kLinePixels * kLinePixels; };
    const std::int32_t allowed = std::clamp(maxPixels, 1, kMaxStripPixels);
    const std::int32_t widest = allowed >= kLinePixels ? lines(allowed) : allowed;
    const std::int32_t parts = std::max(threads, 1);
    const std::int32_t share = lines((width + parts - 1) / parts + kLinePixels - 1);
    pixels_ = std::min(std::clamp(share, std::min({kMinPixels, width, widest}), widest), width);
    count_ = (width + pixels_ - 1) / pixels_;
  }

  std::int32_t Count() const { return count_; }
  std::int32_t ByteOffset(std::int32_t strip) const { return strip * pixels_ * kBytesPerPixel; }
  // Bytes of one row of the strip: the same for all but a ragged last strip.
  std::int32_t Lanes(std::int32_t strip) const {
    return std::min(pixels_, width_ - strip * pixels_) * kBytesPerPixel;
  }
  std::int32_t WidestLanes() const { return pixels_ * kBytesPerPixel; }

  // Strip `strip` of the h rows of a locked rectangle.
  Strip Of(const Gdiplus::BitmapData& data, std::int32_t strip, std::int32_t h) const {
    return Strip{PixelAddress(data, 0, ByteOffset(strip)), data.Stride, Lanes(strip), h};
  }

  // Strip `strip` of h rows laid out strip by strip from `bytes`, each strip's `held` rows
  // one after the other: the column half then reads every strip in one run of memory. The
  // strips take width x 4 x held bytes in all; with one strip it is the rows as they stand.
  Strip Packed(std::uint8_t* bytes, std::int32_t strip, std::int32_t h, std::int64_t held) const {
    const std::int32_t lanes = Lanes(strip);
    return Strip{bytes + static_cast<std::ptrdiff_t>(ByteOffset(strip)) * held, lanes, lanes, h,
                 held};
  }

 private:
  std::int32_t width_;
  std::int32_t pixels_ = 1;
  std::int32_t count_ = 0;
};

}  // namespace blur
