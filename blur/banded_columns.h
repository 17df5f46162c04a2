#pragma once
// The schedule shared by both passes over columns. On one thread the rows that the column
// windows read are made band by band, and right after each band the strip of columns slides
// down the new rows while they are still in cache. Rows are made in increasing order and
// each exactly once: when output rows [y0, y1) are slid, rows up to y1 - 1 + a are made, and
// making the next band's rows touches only rows from y1 + a on.
//
// A team of threads makes all rows first and then slides the columns, one barrier in all: a
// barrier per band would cost more than the cache gains as soon as the cores are shared
// with other work. Shared cores also hold up some threads for milliseconds at a time, so the
// work is dealt out in pieces, several per thread, to whichever thread is free: a fixed share
// each would keep the whole team waiting on the slowest.
//
// Where the caller can start a band of rows afresh, the columns are cut into bands across
// the whole width before they are cut into strips: a strip a fraction of the width wide
// reads a short run of each row, too short for the prefetcher, and slides at a fraction of
// the speed of a full row. A band pays for summing its first window, so it is kept at least
// two windows high.

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "blur/strip_layout.h"
#include "blur/strip_window.h"

namespace blur {

inline constexpr std::int64_t kBandRows = 16;
inline constexpr int kPiecesPerThread = 4;
inline constexpr std::int64_t kRowsPerPiece = 16;

// Bands of rows worth sliding apart, a radius of a and `pieces` pieces in view.
inline int ColumnBands(std::int32_t h, std::int32_t a, int pieces) {
  const std::int64_t window = 2 * std::int64_t{a} + 1;
  return static_cast<int>(std::clamp<std::int64_t>(h / (2 * window), 1, pieces));
}

// `makeRow(y)` prepares input row y; `slide(totals, strips, s, from, to, fresh)` writes output
// rows [from, to) of strip s of `strips`, starting its totals afresh at `from` when `fresh`
// and continuing them otherwise. Only with `bands` true is `fresh` ever set for from > 0.
// Without bands the strips are laid out for `threads`, so that per-thread buffers sized
// from StripLayout(w, threads) fit them.
template <class Total, class MakeRow, class Slide>
void MakeRowsAndSlideColumns(std::int32_t w, std::int32_t h, std::int32_t a, int threads,
                             const MakeRow& makeRow, const Slide& slide, bool bands = false) {
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    StripTotals<Total> totals;
    if (omp_get_num_threads() == 1) {
      const StripLayout strips(w, threads);
      const std::int64_t band = strips.Count() == 1 ? kBandRows : h;
      std::int64_t made = 0;
      for (std::int64_t y0 = 0; y0 < h; y0 += band) {
        const std::int64_t y1 = std::min<std::int64_t>(h, y0 + band);
        const std::int64_t needed = std::min<std::int64_t>(y1 - 1 + a, h - 1) + 1;
        for (std::int64_t y = made; y < needed; ++y) makeRow(y);
        made = needed;
        for (std::int32_t s = 0; s < strips.Count(); ++s) slide(totals, strips, s, y0, y1, y0 == 0);
      }
    } else {
      const int wanted = kPiecesPerThread * threads;
      const int rowBands = bands ? ColumnBands(h, a, wanted) : 1;
      // Never narrower strips than one per thread, whose rows are short enough already.
      const StripLayout strips(w, std::min((wanted + rowBands - 1) / rowBands, threads));
      const std::int64_t pieces = std::int64_t{rowBands} * strips.Count();
#pragma omp for schedule(dynamic, kRowsPerPiece)
      for (std::int64_t y = 0; y < h; ++y) makeRow(y);
#pragma omp for schedule(dynamic)
      for (std::int64_t piece = 0; piece < pieces; ++piece) {
        const std::int64_t band = piece / strips.Count();
        const auto s = static_cast<std::int32_t>(piece % strips.Count());
        slide(totals, strips, s, band * h / rowBands, (band + 1) * h / rowBands, true);
      }
    }
  }
}

}  // namespace blur
