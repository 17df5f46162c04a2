#pragma once
// The schedule shared by both passes over columns. On one thread the rows that the column
// windows read are made band by band, and right after each band the strip of columns slides
// down the new rows while they are still in cache. Rows are made in increasing order and
// each exactly once: when output rows [y0, y1) are slid, rows up to y1 - 1 + a are made, and
// making the next band's rows touches only rows from y1 + a on.
//
// A team of threads makes all rows first, split between them, and then slides strips of
// columns side by side, one barrier in all: a barrier per band would cost more than the
// cache gains as soon as the cores are shared with other work.

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "blur/strip_layout.h"
#include "blur/strip_window.h"

namespace blur {

inline constexpr std::int64_t kBandRows = 16;

// `makeRow(y)` prepares input row y; `slide(totals, strips, s, from, to)` writes output rows
// [from, to) of strip s of `strips`, continuing its totals. The strips are laid out for
// `threads`, so that per-thread buffers sized from StripLayout(w, threads) fit them.
template <class Total, class MakeRow, class Slide>
void MakeRowsAndSlideColumns(std::int32_t w, std::int32_t h, std::int32_t a, int threads,
                             const MakeRow& makeRow, const Slide& slide) {
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    const StripLayout strips(w, threads);
    const bool banded = omp_get_num_threads() == 1 && strips.Count() == 1;
    const std::int64_t band = banded ? kBandRows : h;
    StripTotals<Total> totals;
    std::int64_t made = 0;
    for (std::int64_t y0 = 0; y0 < h; y0 += band) {
      const std::int64_t y1 = std::min<std::int64_t>(h, y0 + band);
      const std::int64_t needed = std::min<std::int64_t>(y1 - 1 + a, h - 1) + 1;
#pragma omp for schedule(static)
      for (std::int64_t y = made; y < needed; ++y) makeRow(y);
      made = needed;
#pragma omp for schedule(static)
      for (std::int32_t s = 0; s < strips.Count(); ++s) slide(totals, strips, s, y0, y1);
    }
  }
}

}  // namespace blur
