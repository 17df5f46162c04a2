#pragma once
// The column half of a box pass: the box mean down a strip of columns, row by row. Every
// channel byte of the strip gets its own running window total, carried from one row to the
// next, so that a strip can be slid down a few rows at a time while the rows it reads are
// still in cache. The caller holds the totals, one per byte of the strip's row, on the heap
// rather than on a thread's stack. Any radius a >= 0 and height >= 1 give the clamped-window
// mean, in time that does not grow with a.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace blur {

// Widest strip, in pixels.
inline constexpr std::int32_t kMaxStripPixels = 8192;

// `lanes` bytes (whole pixels) of each of `height` rows, row y at top + (y mod held) x stride:
// a strip read while it is made need hold only the rows that a window spans, in a ring.
struct Strip {
  std::uint8_t* top;
  std::ptrdiff_t stride;
  std::int32_t lanes;
  std::int32_t height;
  std::int64_t held = height;
  // Whether ColumnHalf writes the rows with streaming stores: rows that go past the cache then
  // neither read their lines into it first nor evict the rows that the column half reads back.
  bool streamed = false;

  std::uint8_t* Row(std::int64_t y) const { return top + stride * (y % held); }

  // The same rows, held in a ring of `rows`.
  Strip HeldIn(std::int64_t rows) const {
    Strip ring = *this;
    ring.held = rows;
    return ring;
  }

  // The same rows, written with streaming stores.
  Strip Streamed() const {
    Strip written = *this;
    written.streamed = true;
    return written;
  }
};

// Totals that ColumnHalf takes for a strip of `lanes` bytes: one a byte, and after them room
// for a row of means on its way to a streamed strip.
template <class Total>
constexpr std::size_t ColumnTotalsFor(std::int32_t lanes) {
  const auto bytes = static_cast<std::size_t>(std::max(lanes, 0));
  return bytes + (bytes + sizeof(Total) - 1) / sizeof(Total);
}

// Writes rows [from, to) of the column blur of `in` into `out` (distinct strips of the same
// size), the totals started afresh at row `start`, whatever lies above it, and carried on
// from row from - 1 when from > start: a strip can be slid a band at a time, and bands of
// rows side by side, each paying for the window it starts with. `totals` holds
// ColumnTotalsFor<Total>(in.lanes).
template <class Divisor>
void ColumnHalf(typename Divisor::Total* totals, const Strip& in, const Strip& out, std::int32_t a,
                std::int64_t start, std::int64_t from, std::int64_t to, const Divisor& divide);

// Rows of scratch that ColumnHalfInPlace needs: the window's leaving rows are read after
// they have been overwritten, so their old bytes are kept until then. A window as high as the
// strip only ever loses row 0 and gains the last row, so two rows do whatever the radius.
inline std::int64_t InPlaceRingRows(std::int32_t a, std::int32_t height) {
  const std::int64_t window = std::int64_t{a} + 2;
  return window <= height ? window : 2;
}

// The same in place, with `ring` of InPlaceRingRows(a, height) x lanes bytes, kept from one
// call to the next, as scratch.
template <class Divisor>
void ColumnHalfInPlace(typename Divisor::Total* totals, const Strip& strip, std::uint8_t* ring,
                       std::int32_t a, std::int64_t from, std::int64_t to, const Divisor& divide);

}  // namespace blur
