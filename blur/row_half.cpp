#include "blur/row_half.h"

#include <algorithm>
#include <cstring>

#include "blur/box_divisor.h"
#include "blur/pixel_address.h"
#include "blur/vector_clones.h"
#include "blur/window_start.h"

namespace blur {
namespace {

// Lines are slid in chunks of this many pixels, whose totals stay in the nearest cache.
constexpr std::int64_t kChunkPixels = 256;
constexpr std::int64_t kChunkLanes = kChunkPixels * kBytesPerPixel;

// Pixels whose running totals one vector holds: 16-bit totals, four pixels in 256 bits; wider
// ones, two.
template <class Total>
struct PixelGroup {
  static constexpr int kPixels = sizeof(Total) == 2 ? 4 : 2;
  static constexpr int kLanes = kPixels * kBytesPerPixel;
  typedef Total Totals __attribute__((vector_size(sizeof(Total) * kLanes)));
  typedef std::int16_t Steps __attribute__((vector_size(sizeof(std::int16_t) * kLanes)));

  // Lane c of pixel p becomes the sum of lane c of pixels 0..p, in one shuffle and add per
  // halving of the group.
  // (By reference: vectors passed by value would change the calling convention between the
  // copies built for each processor.)
  static void Prefix(Totals& v) {
    const Totals zero = {};
    if constexpr (kPixels == 4) {
      v += __builtin_shufflevector(zero, v, 0, 1, 2, 3, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                   27);
      v += __builtin_shufflevector(zero, v, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    } else {
      v += __builtin_shufflevector(zero, v, 0, 1, 2, 3, 8, 9, 10, 11);
    }
  }

  // Adds the last pixel's lanes of `v` to every pixel of `carry`.
  static void AddLast(Totals& carry, const Totals& v) {
    if constexpr (kPixels == 4) {
      carry += __builtin_shufflevector(v, v, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13,
                                       14, 15);
    } else {
      carry += __builtin_shufflevector(v, v, 4, 5, 6, 7, 4, 5, 6, 7);
    }
  }
};

// Turns steps into running totals a group of pixels at a time, the prefix within the group
// taken in registers, so that from one group to the next the totals wait on a single add.
template <class Total>
void RunTotals(Total (&total)[kBytesPerPixel], const std::int16_t* __restrict steps,
               Total* __restrict window, std::int64_t pixels) {
  using Group = PixelGroup<Total>;
  using Totals = typename Group::Totals;
  Totals carry;
  for (int l = 0; l < Group::kLanes; ++l) carry[l] = total[l % kBytesPerPixel];
  std::int64_t p = 0;
  for (; p + Group::kPixels <= pixels; p += Group::kPixels) {
    typename Group::Steps narrow;
    std::memcpy(&narrow, steps + kBytesPerPixel * p, sizeof narrow);
    // Negative steps wrap around in unsigned totals, which the later additions undo.
    Totals group = __builtin_convertvector(narrow, Totals);
    Group::Prefix(group);
    const Totals sums = group + carry;
    std::memcpy(window + kBytesPerPixel * p, &sums, sizeof sums);
    Group::AddLast(carry, group);
  }
  for (int c = 0; c < kBytesPerPixel; ++c) total[c] = carry[c];
  for (; p < pixels; ++p) {
    for (int c = 0; c < kBytesPerPixel; ++c) {
      total[c] = static_cast<Total>(total[c] + static_cast<Total>(steps[kBytesPerPixel * p + c]));
      window[kBytesPerPixel * p + c] = total[c];
    }
  }
}

// Entry j of a chunk's window becomes the total after j + 1 steps, each step the entering
// byte minus the leaving one of the same channel. The steps are a plain loop across lanes,
// which vectorises; only the running totals are tied to the pixel before.
template <class Total>
void StepChunk(Total (&total)[kBytesPerPixel], const std::uint8_t* __restrict entering,
               const std::uint8_t* __restrict leaving, Total* __restrict window,
               std::int64_t pixels) {
  alignas(64) std::int16_t steps[kChunkLanes];
  for (std::int64_t j = 0; j < pixels * kBytesPerPixel; ++j) {
    steps[j] = static_cast<std::int16_t>(entering[j] - leaving[j]);
  }
  RunTotals(total, steps, window, pixels);
}

template <class Divisor>
void DivideChunk(const typename Divisor::Total* __restrict window, std::uint8_t* __restrict out,
                 std::int64_t pixels, const Divisor& divide) {
  const std::int64_t lanes = pixels * kBytesPerPixel;
  for (std::int64_t j = 0; j < lanes; ++j) out[j] = divide(window[j]);
}

// Rows of boxes whose totals need more than 16 bits walk them in 16 bits all the same, in
// chunks of P pixels: a chunk that starts at total t0 = q0 d + r0 takes steps S(i), |S(i)| <=
// 255 P, so r0 + S(i) + k d with k = ceil(255 P / d) lies in [0, (2k + 1) d), below 510 P + 3 d,
// and the mean is q0 - k plus that value divided in 16 bits. P is the most, in eights up to 64,
// that keeps 510 P + 3 d below 2^15: 56 pixels at d = 1001, 40 at 4095. (A chunk splits its
// first totals by the row divisor, one per channel, which 32 pixels did not pay for on AVX-512.)
constexpr std::int64_t kWalkChunkPixels = 64;
constexpr std::int64_t kWalkChunkLanes = kWalkChunkPixels * kBytesPerPixel;
constexpr std::uint32_t kLargestRowWalkBox = 4095;

constexpr std::int64_t WalkChunkPixels(std::int64_t box) {
  const std::int64_t fits = (SmallTotalDivisor::kLargestTotal - 3 * box) / 510;
  return std::min(kWalkChunkPixels, fits - fits % 8);
}
static_assert(WalkChunkPixels(kLargestRowWalkBox) >= 8);

template <class Divisor>
constexpr bool kWalksRows = [] {
  if constexpr (kWalksQuotient<Divisor>) return Divisor::kLargestRowBox <= kLargestRowWalkBox;
  return false;
}();

// A chunk's window totals, two chunks' worth, and their means.
template <class Divisor, bool = kWalksRows<Divisor>>
class ChunkWindows {
 public:
  using Total = typename Divisor::Total;
  std::int64_t Pixels() const { return kChunkPixels; }

  explicit ChunkWindows(const Divisor& divide) : divide_(divide) {}

  void Step(Total (&total)[kBytesPerPixel], const std::uint8_t* entering,
            const std::uint8_t* leaving, int slot, std::int64_t pixels) {
    StepChunk(total, entering, leaving, windows_[slot], pixels);
  }

  void Divide(int slot, std::uint8_t* out, std::int64_t pixels) const {
    DivideChunk(windows_[slot], out, pixels, divide_);
  }

 private:
  Divisor divide_;
  alignas(64) Total windows_[2][kChunkLanes];
};

template <class Divisor>
class ChunkWindows<Divisor, true> {
 public:
  using Total = typename Divisor::Total;
  std::int64_t Pixels() const { return pixels_; }

  explicit ChunkWindows(const Divisor& divide)
      : divide_(divide),
        small_(static_cast<std::uint32_t>(divide.Box())),
        box_(static_cast<std::uint16_t>(divide.Box())),
        pixels_(WalkChunkPixels(box_)),
        boxesOff_(static_cast<std::uint16_t>((255 * pixels_ + box_ - 1) / box_)),
        setOff_(static_cast<std::uint16_t>(boxesOff_ * box_)) {}

  void Step(Total (&total)[kBytesPerPixel], const std::uint8_t* entering,
            const std::uint8_t* leaving, int slot, std::int64_t pixels) {
    std::uint16_t walked[kBytesPerPixel];
    std::uint16_t from[kBytesPerPixel];
    for (int c = 0; c < kBytesPerPixel; ++c) {
      const std::uint8_t quotient = divide_(total[c]);
      walked[c] = static_cast<std::uint16_t>(total[c] - Total{quotient} * box_ + setOff_);
      from[c] = walked[c];
      bases_[slot][c] = static_cast<std::uint16_t>(quotient - boxesOff_);
    }
    StepChunk(walked, entering, leaving, walked_[slot], pixels);
    for (int c = 0; c < kBytesPerPixel; ++c) {
      total[c] = static_cast<Total>(static_cast<std::int64_t>(total[c]) + walked[c] - from[c]);
    }
  }

  void Divide(int slot, std::uint8_t* __restrict out, std::int64_t pixels) const {
    const std::uint16_t* __restrict walked = walked_[slot];
    const std::uint16_t* bases = bases_[slot];
    for (std::int64_t p = 0; p < pixels; ++p) {
      for (int c = 0; c < kBytesPerPixel; ++c) {
        const std::int64_t j = kBytesPerPixel * p + c;
        out[j] = static_cast<std::uint8_t>(bases[c] + small_(walked[j]));
      }
    }
  }

 private:
  Divisor divide_;
  SmallTotalDivisor small_;
  std::uint16_t box_;
  std::int64_t pixels_;
  std::uint16_t boxesOff_;
  std::uint16_t setOff_;
  alignas(64) std::uint16_t walked_[2][kWalkChunkLanes];
  std::uint16_t bases_[2][kBytesPerPixel];
};

// Each channel's sum over `pixels` pixels, the first window of a line: in integers, since a
// chain of floating-point additions along the line would cost its latency at every pixel, and
// in 16-bit lanes, sixteen pixels side by side, folded into the sums before any lane can
// overflow. With every byte widened to 64 bits, the first window of a 4096-pixel line cost an
// eighth of the row half at radius 500. Kept out of line: inlined, it made the row half as a
// whole slower than before.
BLUR_VECTOR_CLONES __attribute__((noinline)) void SumChannels(
    const std::uint8_t* __restrict in, std::int64_t pixels, std::uint64_t (&sum)[kBytesPerPixel]) {
  constexpr std::int64_t kSideBySide = 16;
  constexpr std::int64_t kLanes = kSideBySide * kBytesPerPixel;
  constexpr std::int64_t kBlockPixels = 256 * kSideBySide;  // 256 bytes a lane, below 2^16
  std::fill(sum, sum + kBytesPerPixel, 0);
  std::int64_t p = 0;
  while (p + kSideBySide <= pixels) {
    const std::int64_t blockEnd =
        p + std::min(kBlockPixels, (pixels - p) / kSideBySide * kSideBySide);
    std::uint16_t lanes[kLanes] = {};
    for (; p < blockEnd; p += kSideBySide) {
      for (std::int64_t l = 0; l < kLanes; ++l) {
        lanes[l] = static_cast<std::uint16_t>(lanes[l] + in[kBytesPerPixel * p + l]);
      }
    }
    for (std::int64_t l = 0; l < kLanes; ++l) sum[l % kBytesPerPixel] += lanes[l];
  }
  for (; p < pixels; ++p) {
    for (int c = 0; c < kBytesPerPixel; ++c) sum[c] += in[kBytesPerPixel * p + c];
  }
}

}  // namespace

template <class Divisor>
BLUR_VECTOR_CLONES void RowHalf(const std::uint8_t* in, std::uint8_t* out, std::int32_t n,
                                std::int32_t a, const Divisor& divideIn) {
  using Total = typename Divisor::Total;
  const Divisor divide = divideIn;  // a local copy, which stores through `out` cannot alias
  const std::int64_t length = n;
  const std::int64_t radius = a;
  const std::uint8_t* first = in;
  const std::uint8_t* last = in + kBytesPerPixel * (length - 1);

  const WindowStart start(0, radius, length);
  std::uint64_t inLineSum[kBytesPerPixel];
  SumChannels(in + kBytesPerPixel * start.top, start.bottom - start.top + 1, inLineSum);
  Total total[kBytesPerPixel];
  for (int c = 0; c < kBytesPerPixel; ++c) {
    total[c] = start.TotalOf(first[c], last[c], static_cast<Total>(inLineSum[c]));
    out[c] = divide(total[c]);
  }

  // Window positions past an end of the line read the end pixel, repeated here so that a
  // chunk reads them like any run of pixels. Such runs are at most a pixels long.
  alignas(64) std::uint8_t firstRepeated[kChunkLanes];
  alignas(64) std::uint8_t lastRepeated[kChunkLanes];
  for (std::int64_t p = 0; p < std::min(radius, kChunkPixels); ++p) {
    std::memcpy(firstRepeated + kBytesPerPixel * p, first, kBytesPerPixel);
    std::memcpy(lastRepeated + kBytesPerPixel * p, last, kBytesPerPixel);
  }

  // Pixel i gains the window position i + a and loses i - a - 1. Up to `enterEnd` the first
  // lies inside the line, from `leaveStart` on the second does; each chunk stays on one side
  // of both bounds.
  //
  // A chunk's means are written only after the next chunk has read its pixels: written at
  // once, they would sit in the store queue just as the next chunk loads bytes a few pixels
  // back, and when input and output lie a multiple of 4 KiB apart the processor takes such
  // loads for reads of the pending stores and holds them up.
  const std::int64_t enterEnd = length - 1 - radius;
  const std::int64_t leaveStart = radius + 1;
  using Windows = ChunkWindows<Divisor>;
  Windows windows(divide);
  std::uint8_t* pendingOut = nullptr;
  std::int64_t pendingPixels = 0;
  int current = 0;
  for (std::int64_t i = 1; i < length;) {
    std::int64_t end = std::min(length, i + windows.Pixels());
    if (i <= enterEnd) end = std::min(end, enterEnd + 1);
    if (i < leaveStart) end = std::min(end, leaveStart);
    const std::uint8_t* entering =
        i <= enterEnd ? in + kBytesPerPixel * (i + radius) : lastRepeated;
    const std::uint8_t* leaving =
        i >= leaveStart ? in + kBytesPerPixel * (i - radius - 1) : firstRepeated;
    windows.Step(total, entering, leaving, current, end - i);
    if (pendingPixels > 0) windows.Divide(1 - current, pendingOut, pendingPixels);
    pendingOut = out + kBytesPerPixel * i;
    pendingPixels = end - i;
    current = 1 - current;
    i = end;
  }
  if (pendingPixels > 0) windows.Divide(1 - current, pendingOut, pendingPixels);
}

template void RowHalf<NarrowBoxDivisor>(const std::uint8_t*, std::uint8_t*, std::int32_t,
                                        std::int32_t, const NarrowBoxDivisor&);
template void RowHalf<QuotientWalkDivisor<FloatBoxDivisor>>(
    const std::uint8_t*, std::uint8_t*, std::int32_t, std::int32_t,
    const QuotientWalkDivisor<FloatBoxDivisor>&);
template void RowHalf<QuotientWalkDivisor<ReciprocalBoxDivisor>>(
    const std::uint8_t*, std::uint8_t*, std::int32_t, std::int32_t,
    const QuotientWalkDivisor<ReciprocalBoxDivisor>&);
template void RowHalf<ReciprocalBoxDivisor>(const std::uint8_t*, std::uint8_t*, std::int32_t,
                                            std::int32_t, const ReciprocalBoxDivisor&);
template void RowHalf<WideBoxDivisor>(const std::uint8_t*, std::uint8_t*, std::int32_t,
                                      std::int32_t, const WideBoxDivisor&);

}  // namespace blur
