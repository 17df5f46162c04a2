#pragma once
// The line kernels of the alpha-weighted blur. It works on a plane of wide pixels: four
// 16-bit lanes each, blue, green and red premultiplied by alpha (0..65025) and alpha itself
// (0..255), laid out like the 32-bit pixels they come from. A box mean of such lanes stays in
// 0..65025, so every pass writes 16-bit lanes again, with nothing lost to 8 bits in between.

#include <cstddef>
#include <cstdint>

#include "blur/column_half.h"

namespace blur {

using WideLane = std::uint16_t;
inline constexpr std::int32_t kWideLanesPerPixel = 4;
// The largest lane, 255 x 255.
inline constexpr std::int64_t kLargestWideLane = 65025;

// Truncating division of a window total of wide lanes by the box size d = 2a + 1, as
// trunc(t * (1/d) + 0.5/d) in double precision. The total t <= 65025 d < 2^48 converts
// exactly; the quotient q is below 2^16, so the rounded reciprocal, product and sum err by
// at most 2^16 x 2^-52 + 2^-37 < 2^-35 together, while (t + 0.5) / d keeps at least 0.5/d >=
// 2^-33 from either integer around it (d < 2^32): the sum stays strictly between q and q + 1.
// Totals are 32-bit while 65025 d fits them signed, so that they convert in one instruction,
// and 64-bit for larger boxes.
template <class T>
class WideLaneDivisor {
 public:
  using Total = T;

  explicit WideLaneDivisor(std::uint32_t box)
      : reciprocal_(1.0 / static_cast<double>(box)), bias_(0.5 / static_cast<double>(box)) {}

  WideLane operator()(Total total) const {
    return static_cast<WideLane>(
        static_cast<std::int32_t>(static_cast<double>(total) * reciprocal_ + bias_));
  }

 private:
  double reciprocal_;
  double bias_;
};

// The largest box whose totals of wide lanes fit 32 bits signed: 65025 x 33025 < 2^31.
inline constexpr std::uint32_t kLargestInt32WideBox = 33025;

// Runs `job` with the divisor that suits a box of radius `radius` (>= 0).
template <class Job>
void WithWideLaneDivisor(std::int32_t radius, Job&& job) {
  const std::uint32_t box = 2 * static_cast<std::uint32_t>(radius) + 1;
  if (box <= kLargestInt32WideBox) {
    job(WideLaneDivisor<std::int32_t>(box));
  } else {
    job(WideLaneDivisor<std::int64_t>(box));
  }
}

// `lanes` wide lanes (whole pixels) of each of `height` rows, row y at top + y x stride, or,
// where only the last `held` rows are kept, at top + (y % held) x stride.
struct WideStrip {
  WideLane* top;
  std::ptrdiff_t stride;
  std::int32_t lanes;
  std::int32_t height;
  std::int64_t held = height;

  WideLane* Row(std::int64_t y) const { return top + stride * (y % held); }
};

// n 32-bit pixels into wide ones.
void Premultiply(const std::uint8_t* pixels, WideLane* wide, std::int32_t n);

// The row half of a box pass over n wide pixels, from `in` to `out` (distinct buffers): the
// truncated mean of the clamped window of 2a + 1 pixels, for any a >= 0 and n >= 1, in time
// that does not grow with a.
template <class Divisor>
void WideRowHalf(const WideLane* in, WideLane* out, std::int32_t n, std::int32_t a,
                 const Divisor& divide);

// The column half in place, rows [from, to) of the strip, with `ring` of
// InPlaceRingRows(a, height) x lanes wide lanes kept from one call to the next, the totals
// started at row 0 and carried on from row from - 1 when from > 0.
template <class Divisor>
void WideColumnHalfInPlace(typename Divisor::Total* totals, const WideStrip& strip, WideLane* ring,
                           std::int32_t a, std::int64_t from, std::int64_t to,
                           const Divisor& divide);

// The column half from the plane into the 32-bit pixels of `out`, unpremultiplied on the
// way (colour = alpha == 0 ? 0 : min(255, floor(P / alpha))): rows [from, to), the totals started
// afresh at row `start` and carried on from row from - 1 when from > start. `in` has out.lanes wide
// lanes for out's out.lanes bytes.
template <class Divisor>
void WideColumnHalfToPixels(typename Divisor::Total* totals, const WideStrip& in, const Strip& out,
                            std::int32_t a, std::int64_t start, std::int64_t from, std::int64_t to,
                            const Divisor& divide);

}  // namespace blur
