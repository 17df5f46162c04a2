#pragma once
// The box mean down a strip of columns, row by row: every channel byte of the strip gets its
// own running window total, carried from one row to the next, so that a strip can be slid
// down a few rows at a time while the rows it reads are still in cache. The caller holds the
// totals, one per byte of the strip's row, so that they live on the heap, not on a thread's stack.
// Any radius a >= 0 and height >= 1 give the clamped-window mean, in time that does not grow with
// a.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace blur {

// Widest strip, in pixels.
inline constexpr std::int32_t kMaxStripPixels = 8192;

// `lanes` bytes (whole pixels) of each of `height` rows, row y at top + y x stride.
struct Strip {
  std::uint8_t* top;
  std::ptrdiff_t stride;
  std::int32_t lanes;
  std::int32_t height;

  std::uint8_t* Row(std::int64_t y) const { return top + stride * y; }
};

// Writes rows [from, to) of the column blur of `in` into `out` (distinct strips of the same
// size), continuing from row from - 1; from = 0 starts the totals afresh.
template <class Divisor>
void BlurStripRows(typename Divisor::Total* totals, const Strip& in, const Strip& out,
                   std::int32_t a, std::int64_t from, std::int64_t to, const Divisor& divide);

// The same with the totals started afresh at row `from`, whatever lies above it: bands of
// rows can then be slid side by side, each paying for the window it starts with.
template <class Divisor>
void BlurStripBand(typename Divisor::Total* totals, const Strip& in, const Strip& out,
                   std::int32_t a, std::int64_t from, std::int64_t to, const Divisor& divide);

// Rows of scratch that BlurStripRowsInPlace needs: the window's leaving rows are read after
// they have been overwritten, so their old bytes are kept until then. A window as high as the
// strip only ever loses row 0 and gains the last row, so two rows do whatever the radius.
inline std::int64_t InPlaceRingRows(std::int32_t a, std::int32_t height) {
  const std::int64_t window = std::int64_t{a} + 2;
  return window <= height ? window : 2;
}

// The same in place, with `ring` of InPlaceRingRows(a, height) x lanes bytes, kept from one
// call to the next, as scratch.
template <class Divisor>
void BlurStripRowsInPlace(typename Divisor::Total* totals, const Strip& strip, std::uint8_t* ring,
                          std::int32_t a, std::int64_t from, std::int64_t to,
                          const Divisor& divide);

}  // namespace blur
