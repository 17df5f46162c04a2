#pragma once
// The schedule shared by both passes over columns: the rows that the column windows read
// are made band by band (split across threads), and right after each band every thread
// slides its own strip of columns down the new rows, while they are still in cache.
//
// Rows are made in increasing order and each exactly once. When a band of output rows
// [y0, y1) is slid, rows up to y1 - 1 + a are made; making the next band's rows only reads
// and writes rows from y1 + a on, which no thread still sliding [y0, y1) touches, so one
// barrier per band suffices.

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
    const int team = omp_get_num_threads();
    const int me = omp_get_thread_num();
    const StripLayout strips(w, threads);
    // An image too wide for one strip per thread (or a team smaller than asked for) is made
    // whole first; each thread then slides its strips one after another, top to bottom.
    const bool stripPerThread = strips.Count() <= team;
    const std::int64_t band = stripPerThread ? kBandRows : h;
    StripTotals<Total> totals;
    std::int64_t made = 0;
    for (std::int64_t y0 = 0; y0 < h; y0 += band) {
      const std::int64_t y1 = std::min<std::int64_t>(h, y0 + band);
      const std::int64_t needed = std::min<std::int64_t>(y1 - 1 + a, h - 1) + 1;
#pragma omp for schedule(static)
      for (std::int64_t y = made; y < needed; ++y) makeRow(y);
      made = needed;
      if (stripPerThread) {
        if (me < strips.Count()) slide(totals, strips, me, y0, y1);
      } else {
#pragma omp for schedule(static)
        for (std::int32_t s = 0; s < strips.Count(); ++s) slide(totals, strips, s, y0, y1);
      }
    }
  }
}

}  // namespace blur
