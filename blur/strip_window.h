#pragma once
// The box mean down a strip of columns, row by row: every channel byte of the strip gets its
// own running window total, carried from one row to the next, so that a strip can be slid
// down a few rows at a time while the rows it reads are still in cache. Any radius a >= 0
// and height >= 1 give the clamped-window mean, in time that does not grow with a.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace blur {

// Widest strip, in bytes of a row, whose totals a StripTotals holds.
inline constexpr std::int32_t kMaxStripLanes = 32768;

// `lanes` bytes (whole pixels) of each of `height` rows, row y at top + y x stride.
struct Strip {
  std::uint8_t* top;
  std::ptrdiff_t stride;
  std::int32_t lanes;
  std::int32_t height;

  std::uint8_t* Row(std::int64_t y) const { return top + stride * y; }
};

// The running totals of one strip: large, so each thread keeps one for the strip it works on.
template <class Total>
struct StripTotals {
  alignas(64) Total lanes[kMaxStripLanes];
};

// Writes rows [from, to) of the column blur of `in` into `out` (distinct strips of the same
// size), continuing from row from - 1; from = 0 starts the totals afresh.
template <class Divisor>
void BlurStripRows(StripTotals<typename Divisor::Total>& totals, const Strip& in, const Strip& out,
                   std::int32_t a, std::int64_t from, std::int64_t to, const Divisor& divide);

// The same with the totals started afresh at row `from`, whatever lies above it: bands of
// rows can then be slid side by side, each paying for the window it starts with.
template <class Divisor>
void BlurStripBand(StripTotals<typename Divisor::Total>& totals, const Strip& in, const Strip& out,
                   std::int32_t a, std::int64_t from, std::int64_t to, const Divisor& divide);

// Rows of scratch that BlurStripRowsInPlace needs: the window's leaving rows are read after
// they have been overwritten, so their old bytes are kept until then.
inline std::int32_t InPlaceRingRows(std::int32_t a, std::int32_t height) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{a} + 2, height));
}

// The same in place, with `ring` of InPlaceRingRows(a, height) x lanes bytes, kept from one
// call to the next, as scratch.
template <class Divisor>
void BlurStripRowsInPlace(StripTotals<typename Divisor::Total>& totals, const Strip& strip,
                          std::uint8_t* ring, std::int32_t a, std::int64_t from, std::int64_t to,
                          const Divisor& divide);

}  // namespace blur
