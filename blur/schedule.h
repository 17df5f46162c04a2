#pragma once
// The schedule of a box pass: which thread makes which rows and slides which columns, and
// when; shared by both filters. On one thread the rows that the column windows read are made
// band by band, and right after each band the strip of columns slides down the new rows
// while they are still in cache. Rows are made in increasing order and
// each exactly once: when output rows [y0, y1) are slid, rows up to y1 - 1 + a are made, and
// making the next band's rows touches only rows from y1 + a on.
//
// A team of threads that can keep whole bands apart does so (team_bands.h). Otherwise it
// makes all rows first and then slides the columns, one barrier in all: a barrier per band
// would cost more than the cache gains as soon as the cores are shared with other work. Shared
// cores also hold up some threads for milliseconds at a time, so the work is dealt out in pieces,
// several per thread, to whichever thread is free: a fixed share each would keep the whole team
// waiting on the slowest.
//
// Where the caller can start a band of rows afresh, the columns are cut into bands across
// the whole width before they are cut into strips: a strip a fraction of the width wide
// reads a short run of each row, too short for the prefetcher, and slides at a fraction of
// the speed of a full row. A band pays for summing its first window, so it is kept at least
// two windows high.
//
// Memory: every worker's own buffers (the column totals here, and whatever the caller keeps
// per worker) are allocated before the threads start, so that running out raises in the
// caller before any byte has changed, and none lives on a thread's stack. A phase whose
// workers would each need more than kWorkerBytes is left to one thread: extra threads then
// cost at most that much each, whatever the image's shape and the radius.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/threads/thread_team.h"
#include "blur/column_half.h"
#include "blur/pixel_address.h"
#include "blur/strip_layout.h"

namespace blur {

inline constexpr std::int64_t kBandRows = 16;
inline constexpr int kPiecesPerThread = 4;
inline constexpr std::int64_t kRowsPerPiece = 16;
inline constexpr std::uint64_t kWorkerBytes = std::uint64_t{4} << 20;
// Most that one thread alone may hold in a ring of made rows that grows with the radius and
// the width: a 4096 x 4096 image's worth, which keeps radii up to 1000 banded on images up to
// the widest strip; a larger ring falls back to the schedule that needs none.
inline constexpr std::uint64_t kOneThreadRingBytes = std::uint64_t{64} << 20;

// Threads that may share a phase whose every worker needs `bytesEach` of its own.
inline int WorkersAffording(int threads, std::uint64_t bytesEach) {
  return bytesEach <= kWorkerBytes ? std::max(threads, 1) : 1;
}

// How far a pass lets the schedule spread its work.
struct WorkerLimits {
  int rowWorkers;                              // threads that may make rows at once
  int columnWorkers;                           // threads that may slide strips at once
  std::int32_t stripPixels = kMaxStripPixels;  // widest strip the caller's buffers take
};

// Bands of rows worth sliding apart, a radius of a and `pieces` pieces in view.
inline int ColumnBands(std::int32_t h, std::int32_t a, int pieces) {
  const std::int64_t window = 2 * std::int64_t{a} + 1;
  return static_cast<int>(std::clamp<std::int64_t>(h / (2 * window), 1, pieces));
}

// Calls `job(i)` for every i in [0, count), in runs of `run`, on every member of the team
// below `workers`; the others wait at the barrier that ends it.
template <class Job>
void ShareOut(const system_threads::TeamMember& member, std::atomic<std::int64_t>& next,
              std::int64_t count, std::int64_t run, int workers, const Job& job) {
  if (member.Index() < workers) {
    for (std::int64_t from = next.fetch_add(run); from < count; from = next.fetch_add(run)) {
      for (std::int64_t i = from; i < std::min(count, from + run); ++i) job(i);
    }
  }
  member.WaitForAll();
}

// How the columns are cut: into strips, and with `rowBands` > 1 into bands of rows across the
// whole width first. Fixed before the threads start, so that the caller can size its
// buffers for one strip from it.
struct ColumnPlan {
  StripLayout strips;
  int rowBands;
};

// `bands`: whether the caller can start a band of rows afresh.
inline ColumnPlan PlanColumns(std::int32_t w, std::int32_t h, std::int32_t a, int threads,
                              const WorkerLimits& limits, bool bands) {
  if (threads <= 1) return {StripLayout(w, 1, limits.stripPixels), 1};
  const int columnWorkers = std::clamp(limits.columnWorkers, 1, threads);
  const int wanted = kPiecesPerThread * columnWorkers;
  const int rowBands = bands ? ColumnBands(h, a, wanted) : 1;
  // Never narrower strips than one per thread, whose rows are short enough already.
  return {StripLayout(w, std::min((wanted + rowBands - 1) / rowBands, columnWorkers),
                      limits.stripPixels),
          rowBands};
}

// Rows of the made rows that the columns read at once: on one thread, sliding band by band,
// the rows that a band's windows span; a team makes every row before it slides any.
inline std::int64_t RowsHeld(std::int32_t h, std::int32_t a, int threads, const ColumnPlan& plan) {
  if (threads > 1 || plan.strips.Count() != 1) return h;
  return std::min<std::int64_t>(h, kBandRows + 2 * std::int64_t{a} + 1);
}

// `makeRow(worker, y)` prepares input row y; `slide(worker, totals, strips, s, start, from,
// to)` writes output rows [from, to) of strip s of plan.strips, its totals started at row
// `start` and carried on from row from - 1 when from > start. Only with plan.rowBands > 1 is
// `start` ever above 0. `worker` is below limits.rowWorkers or limits.columnWorkers.
template <class Total, class MakeRow, class Slide>
void MakeRowsAndSlideColumns(std::int32_t h, std::int32_t a, int threads,
                             const WorkerLimits& limits, const ColumnPlan& plan,
                             const MakeRow& makeRow, const Slide& slide) {
  threads = std::max(threads, 1);
  const StripLayout& strips = plan.strips;
  const std::size_t totalsEach = ColumnTotalsFor<Total>(strips.WidestLanes());
  std::vector<Total> totals(totalsEach *
                            static_cast<std::size_t>(std::clamp(limits.columnWorkers, 1, threads)));
  std::atomic<std::int64_t> nextRow{0};
  std::atomic<std::int64_t> nextPiece{0};
  system_threads::RunTeam(threads, [&](const system_threads::TeamMember& member) {
    if (member.Count() == 1) {
      const std::int64_t band = strips.Count() == 1 ? kBandRows : h;
      std::int64_t made = 0;
      for (std::int64_t y0 = 0; y0 < h; y0 += band) {
        const std::int64_t y1 = std::min<std::int64_t>(h, y0 + band);
        const std::int64_t needed = std::min<std::int64_t>(y1 - 1 + a, h - 1) + 1;
        for (std::int64_t y = made; y < needed; ++y) makeRow(0, y);
        made = needed;
        for (std::int32_t s = 0; s < strips.Count(); ++s) {
          slide(0, totals.data(), strips, s, 0, y0, y1);
        }
      }
    } else {
      const int columnWorkers = std::clamp(limits.columnWorkers, 1, member.Count());
      const int rowBands = plan.rowBands;
      const std::int64_t pieces = std::int64_t{rowBands} * strips.Count();
      const int me = member.Index();
      ShareOut(member, nextRow, h, kRowsPerPiece, limits.rowWorkers,
               [&](std::int64_t y) { makeRow(me, y); });
      Total* mine =
          totals.data() + totalsEach * static_cast<std::size_t>(std::min(me, columnWorkers - 1));
      ShareOut(member, nextPiece, pieces, 1, columnWorkers, [&](std::int64_t piece) {
        const std::int64_t band = piece / strips.Count();
        const auto s = static_cast<std::int32_t>(piece % strips.Count());
        const std::int64_t from = band * h / rowBands;
        slide(me, mine, strips, s, from, from, (band + 1) * h / rowBands);
      });
    }
  });
}

}  // namespace blur
