#include "blur/alpha_lines.h"

#include <algorithm>
#include <cstring>

#include "blur/pixel_address.h"
#include "blur/vector_clones.h"
#include "blur/window_start.h"

namespace blur {
namespace {

// Lines are slid in chunks of this many pixels: a chunk's totals, and its means on their way
// to 32-bit pixels, stay in the nearest cache and fit the least stack a thread may have.
constexpr std::int64_t kChunkPixels = 256;
constexpr std::int64_t kChunkLanes = kChunkPixels * kWideLanesPerPixel;

// Premultiplying and dividing back go four pixels at a time, each lane in a vector of its own
// width: the alpha lanes spread over their pixels' colours in one shuffle.
constexpr int kGroupPixels = 4;
constexpr int kGroupLanes = kGroupPixels * kWideLanesPerPixel;
typedef std::uint8_t GroupBytes __attribute__((vector_size(kGroupLanes)));
typedef WideLane GroupLanes __attribute__((vector_size(kGroupLanes * sizeof(WideLane))));
typedef std::int32_t GroupInts __attribute__((vector_size(kGroupLanes * sizeof(std::int32_t))));
typedef float GroupFloats __attribute__((vector_size(kGroupLanes * sizeof(float))));
// All ones in each pixel's alpha lane.
constexpr GroupLanes kAlphaLanes = {0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF,
                                    0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF};
constexpr GroupInts kAlphaInts = {0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1};

// (By reference: vectors passed or returned by value would change the calling convention
// between the copies built for each processor.)
void SpreadAlpha(const GroupLanes& lanes, GroupLanes& alpha) {
  alpha =
      __builtin_shufflevector(lanes, lanes, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
}

template <class Total>
Total WindowTotal(const WindowStart& start, WideLane first, WideLane last, std::int64_t inLine) {
  return static_cast<Total>(start.firstCopies * first + start.lastCopies * last + inLine);
}

template <class Divisor>
void DivideLanes(const typename Divisor::Total* __restrict totals, WideLane* __restrict out,
                 std::int64_t lanes, const Divisor& divide) {
  for (std::int64_t l = 0; l < lanes; ++l) out[l] = divide(totals[l]);
}

// Every lane's total gains `entering` and loses `leaving`; the means go to `out`.
template <class Divisor>
void SlideWideRow(typename Divisor::Total* __restrict total, const WideLane* __restrict entering,
                  const WideLane* __restrict leaving, WideLane* __restrict out, std::int64_t lanes,
                  const Divisor& divide) {
  using Total = typename Divisor::Total;
  for (std::int64_t l = 0; l < lanes; ++l) {
    // The step first: a total may sit at its largest, 65025 d, just below 2^31, where adding
    // the entering lane before taking away the leaving one would overflow.
    total[l] = static_cast<Total>(total[l] + (entering[l] - leaving[l]));
    out[l] = divide(total[l]);
  }
}

// Sets `total` to the window totals of row `at` of the strip and writes that row's means to
// `out`, in time that grows with the strip's height, not with the radius.
template <class Divisor>
void StartWideTotals(typename Divisor::Total* __restrict total, const WideStrip& in,
                     std::int64_t radius, std::int64_t at, WideLane* out, const Divisor& divide) {
  using Total = typename Divisor::Total;
  const WindowStart start(at, radius, in.height);
  // Copies are counted only of an end the window reaches, its top or bottom row then: the
  // window's own rows, which a ring of the plane's rows holds by then.
  const WideLane* first = in.Row(start.top);
  const WideLane* last = in.Row(start.bottom);
  for (std::int32_t l = 0; l < in.lanes; ++l) {
    total[l] = WindowTotal<Total>(start, first[l], last[l], 0);
  }
  for (std::int64_t y = start.top; y <= start.bottom; ++y) {
    const WideLane* add = in.Row(y);
    for (std::int32_t l = 0; l < in.lanes; ++l) total[l] = static_cast<Total>(total[l] + add[l]);
  }
  DivideLanes(total, out, in.lanes, divide);
}

// colour = alpha == 0 ? 0 : min(255, floor(P / alpha)). The clamp is needed: a colour of 255
// and its alpha are truncated apart, so a mean of P can pass 255 times the mean of alpha.
//
// floor(P / alpha) is taken as trunc of the correctly rounded single-precision quotient,
// which is exact: P < 2^24 and alpha convert exactly; an integer quotient is exact; any other
// lies at least 1 / alpha below the next integer, while rounding moves it by at most half an
// ulp, q x 2^-24 <= (65025 / alpha) x 2^-24 < 1 / alpha, and never past an integer.
void Unpremultiply(const WideLane* __restrict wide, std::uint8_t* __restrict pixels,
                   std::int64_t n) {
  std::int64_t p = 0;
  for (; p + kGroupPixels <= n; p += kGroupPixels) {
    GroupLanes lanes;
    std::memcpy(&lanes, wide + kWideLanesPerPixel * p, sizeof lanes);
    GroupLanes alphaLanes;
    SpreadAlpha(lanes, alphaLanes);
    const GroupInts alpha = __builtin_convertvector(alphaLanes, GroupInts);
    // The choices are masks (all ones where true) shifted out of the sign of a difference,
    // which cannot overflow here: GCC turns a comparison of vectors wider than the
    // processor's own (these are, for AVX2 and older) into scalar code lane by lane, and at
    // AVX2 that made this loop the slowest part of the blur, where a shift splits in halves.
    const GroupInts transparent = (alpha - 1) >> 31;
    const GroupFloats quotient = __builtin_convertvector(lanes, GroupFloats) /
                                 __builtin_convertvector(alpha - transparent, GroupFloats);
    GroupInts colour = __builtin_convertvector(quotient, GroupInts);
    const GroupInts over = (255 - colour) >> 31;
    colour = ((colour & ~over) | (over & 255)) & ~transparent;
    const GroupInts result = (colour & ~kAlphaInts) | (alpha & kAlphaInts);
    // Narrowed in two steps, which become packs: straight from 32 bits to 8 goes lane by lane.
    const GroupBytes bytes =
        __builtin_convertvector(__builtin_convertvector(result, GroupLanes), GroupBytes);
    std::memcpy(pixels + kBytesPerPixel * p, &bytes, sizeof bytes);
  }
  for (; p < n; ++p) {
    const WideLane* in = wide + kWideLanesPerPixel * p;
    std::uint8_t* out = pixels + kBytesPerPixel * p;
    const WideLane alpha = in[3];
    for (int c = 0; c < 3; ++c) {
      const auto quotient = static_cast<std::int32_t>(static_cast<float>(in[c]) /
                                                      static_cast<float>(alpha == 0 ? 1 : alpha));
      out[c] = alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min(quotient, 255));
    }
    out[3] = static_cast<std::uint8_t>(alpha);
  }
}

// One row of the strip from `entering` and `leaving` into the 32-bit pixels of `out`, a chunk
// at a time.
template <class Divisor>
void SlideWideRowToPixels(typename Divisor::Total* total, const WideLane* entering,
                          const WideLane* leaving, std::uint8_t* out, std::int32_t lanes,
                          const Divisor& divide) {
  alignas(64) WideLane means[kChunkLanes];
  for (std::int64_t l = 0; l < lanes; l += kChunkLanes) {
    const std::int64_t count = std::min<std::int64_t>(kChunkLanes, lanes - l);
    SlideWideRow(total + l, entering + l, leaving + l, means, count, divide);
    Unpremultiply(means, out + l, count / kWideLanesPerPixel);
  }
}

}  // namespace

BLUR_VECTOR_CLONES void Premultiply(const std::uint8_t* __restrict pixels,
                                    WideLane* __restrict wide, std::int32_t n) {
  std::int64_t p = 0;
  for (; p + kGroupPixels <= n; p += kGroupPixels) {
    GroupBytes bytes;
    std::memcpy(&bytes, pixels + kBytesPerPixel * p, sizeof bytes);
    const GroupLanes lanes = __builtin_convertvector(bytes, GroupLanes);
    GroupLanes alpha;
    SpreadAlpha(lanes, alpha);
    const GroupLanes product = lanes * alpha;
    const GroupLanes premultiplied = (product & ~kAlphaLanes) | (lanes & kAlphaLanes);
    std::memcpy(wide + kWideLanesPerPixel * p, &premultiplied, sizeof premultiplied);
  }
  for (; p < n; ++p) {
    const std::uint8_t* in = pixels + kBytesPerPixel * p;
    WideLane* out = wide + kWideLanesPerPixel * p;
    for (int c = 0; c < 3; ++c) out[c] = static_cast<WideLane>(in[c] * in[3]);
    out[3] = in[3];
  }
}

template <class Divisor>
BLUR_VECTOR_CLONES void WideRowHalf(const WideLane* __restrict in, WideLane* __restrict out,
                                    std::int32_t n, std::int32_t a, const Divisor& divideIn) {
  using Total = typename Divisor::Total;
  const Divisor divide = divideIn;  // a local copy, which stores through `out` cannot alias
  const std::int64_t length = n;
  const std::int64_t radius = a;
  const WideLane* first = in;
  const WideLane* last = in + kWideLanesPerPixel * (length - 1);

  const WindowStart start(0, radius, length);
  Total total[kWideLanesPerPixel];
  for (int c = 0; c < kWideLanesPerPixel; ++c) {
    std::int64_t inLine = 0;
    for (std::int64_t p = start.top; p <= start.bottom; ++p)
      inLine += in[kWideLanesPerPixel * p + c];
    total[c] = WindowTotal<Total>(start, first[c], last[c], inLine);
    out[c] = divide(total[c]);
  }

  // Pixel i gains window position i + a and loses i - a - 1, each clamped to the line. The
  // totals are carried pixel by pixel into a chunk of totals, which is then divided in one
  // loop across lanes.
  alignas(64) Total totals[kChunkLanes];
  auto carry = [&total](const WideLane* entering, const WideLane* leaving, Total* window) {
    for (int c = 0; c < kWideLanesPerPixel; ++c) {
      total[c] = static_cast<Total>(total[c] + (entering[c] - leaving[c]));  // step first
      window[c] = total[c];
    }
  };
  for (std::int64_t i = 1; i < length;) {
    const std::int64_t end = std::min(length, i + kChunkPixels);
    if (i - radius - 1 >= 0 && end - 1 + radius <= length - 1) {
      // The whole chunk's windows lie inside the line: nothing to clamp, which on wide lines
      // at small radii is nearly every chunk.
      const WideLane* entering = in + kWideLanesPerPixel * (i + radius);
      const WideLane* leaving = in + kWideLanesPerPixel * (i - radius - 1);
      for (std::int64_t l = 0; l < kWideLanesPerPixel * (end - i); l += kWideLanesPerPixel) {
        carry(entering + l, leaving + l, totals + l);
      }
    } else {
      for (std::int64_t p = i; p < end; ++p) {
        carry(in + kWideLanesPerPixel * std::min(p + radius, length - 1),
              in + kWideLanesPerPixel * std::max<std::int64_t>(p - radius - 1, 0),
              totals + kWideLanesPerPixel * (p - i));
      }
    }
    DivideLanes(totals, out + kWideLanesPerPixel * i, kWideLanesPerPixel * (end - i), divide);
    i = end;
  }
}

template <class Divisor>
BLUR_VECTOR_CLONES void WideColumnHalfInPlace(typename Divisor::Total* totals,
                                              const WideStrip& strip, WideLane* ring,
                                              std::int32_t a, std::int64_t from, std::int64_t to,
                                              const Divisor& divideIn) {
  const Divisor divide = divideIn;
  const std::int64_t height = strip.height;
  const std::int64_t radius = a;
  const std::int64_t ringRows = InPlaceRingRows(a, strip.height);
  const std::int32_t lanes = strip.lanes;
  // As in the 8-bit kernel: row y's old lanes go to the ring just before row y is
  // overwritten, and row 0 keeps slot 0 while it can still leave.
  const bool wraps = ringRows == radius + 2;
  auto kept = [ring, ringRows, lanes, wraps](std::int64_t y) {
    return ring + (wraps ? y % ringRows : std::min<std::int64_t>(y, 1)) * lanes;
  };
  const auto bytes = static_cast<std::size_t>(lanes) * sizeof(WideLane);
  if (from == 0 && from < to) {
    std::memcpy(kept(0), strip.Row(0), bytes);
    StartWideTotals(totals, strip, radius, 0, strip.Row(0), divide);
    from = 1;
  }
  for (std::int64_t y = from; y < to; ++y) {
    std::memcpy(kept(y), strip.Row(y), bytes);
    const std::int64_t entering = std::min(y + radius, height - 1);
    SlideWideRow(totals, entering == y ? kept(y) : strip.Row(entering),
                 kept(std::max<std::int64_t>(y - radius - 1, 0)), strip.Row(y), lanes, divide);
  }
}

template <class Divisor>
BLUR_VECTOR_CLONES void WideColumnHalfToPixels(typename Divisor::Total* totals, const WideStrip& in,
                                               const Strip& out, std::int32_t a, std::int64_t start,
                                               std::int64_t from, std::int64_t to,
                                               const Divisor& divideIn) {
  const Divisor divide = divideIn;
  const std::int64_t height = in.height;
  const std::int64_t radius = a;
  if (from == start && from < to) {
    alignas(64) WideLane means[kChunkLanes];
    // The start row is summed a chunk of lanes at a time, so that its means fit the stack.
    for (std::int32_t l = 0; l < in.lanes; l += static_cast<std::int32_t>(kChunkLanes)) {
      const WideStrip chunk{
          in.top + l, in.stride,
          static_cast<std::int32_t>(std::min<std::int64_t>(kChunkLanes, in.lanes - l)), in.height,
          in.held};
      StartWideTotals(totals + l, chunk, radius, start, means, divide);
      Unpremultiply(means, out.Row(start) + l, chunk.lanes / kWideLanesPerPixel);
    }
    ++from;
  }
  for (std::int64_t y = from; y < to; ++y) {
    SlideWideRowToPixels(totals, in.Row(std::min(y + radius, height - 1)),
                         in.Row(std::max<std::int64_t>(y - radius - 1, 0)), out.Row(y), in.lanes,
                         divide);
  }
}

#define BLUR_INSTANTIATE_WIDE_KERNELS(Divisor)                                                   \
  template void WideRowHalf<Divisor>(const WideLane*, WideLane*, std::int32_t, std::int32_t,     \
                                     const Divisor&);                                            \
  template void WideColumnHalfInPlace<Divisor>(Divisor::Total*, const WideStrip&, WideLane*,     \
                                               std::int32_t, std::int64_t, std::int64_t,         \
                                               const Divisor&);                                  \
  template void WideColumnHalfToPixels<Divisor>(Divisor::Total*, const WideStrip&, const Strip&, \
                                                std::int32_t, std::int64_t, std::int64_t,        \
                                                std::int64_t, const Divisor&);
BLUR_INSTANTIATE_WIDE_KERNELS(WideLaneDivisor<std::int32_t>)
BLUR_INSTANTIATE_WIDE_KERNELS(WideLaneDivisor<std::int64_t>)
#undef BLUR_INSTANTIATE_WIDE_KERNELS

}  // namespace blur
