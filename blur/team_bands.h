#pragma once
// A team's schedule of a box pass that reads the image once: the output rows are cut into
// bands across the whole width, dealt out to whichever thread is free, and each band runs the
// one-thread schedule on its own, its rows made kBandRows at a time into a ring of the
// thread's own and slid down while they are still in cache.
//
// The column half writes output rows into the image in place, where the bands beside a band
// still read their input: a band [y0, y1) reads input rows y0 - a .. y1 + a - 1. So the rows
// a neighbour reads, a band's first a and last a output rows, go to an edge area of their
// own, and the image gets them only once both bands beside that edge are done, from
// whichever of the two finishes last: no barrier, no row made into memory and read back.
// Bands are kept at least two windows high, so that only the bands beside an edge read its
// rows and the edges of a band never overlap.
//
// A box pass keeps rings and edges in its scratch, whose h rows are free: the team needs no
// memory beyond the column totals. Where they do not fit, or a ring of whole rows grows past
// kTeamRingBytes, the caller takes the schedule in schedule.h instead.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/imaging/gdiplus_types.h"
#include "app/threads/thread_team.h"
#include "blur/column_half.h"
#include "blur/pixel_address.h"
#include "blur/schedule.h"

namespace blur {

// Most that one worker's ring may hold: about a worker's share of the shared cache. Past it,
// every row made into the scratch first, strip by strip, and read back measured as fast or
// faster (docs/filters.md).
inline constexpr std::uint64_t kTeamRingBytes = std::uint64_t{2} << 20;

// Where the bands, the rings and the edges of a banded team lie; `bands` below 2 means the
// pass does not band.
struct TeamBands {
  std::int32_t w = 0;
  std::int32_t h = 0;
  std::int32_t a = 0;
  int workers = 0;
  int bands = 0;
  std::int64_t held = 0;  // rows of a worker's ring

  bool Banded() const { return bands >= 2; }
  std::int64_t Begin(int band) const { return std::int64_t{band} * h / bands; }
  // Scratch rows: the workers' rings first, then an edge of 2a rows for each inner band edge.
  std::int64_t RingRow(int worker) const { return std::int64_t{worker} * held; }
  std::int64_t EdgeRow(int edge) const {
    return RingRow(workers) + std::int64_t{edge} * 2 * std::int64_t{a};
  }
  std::int64_t RowsUsed() const { return Banded() ? EdgeRow(bands - 1) : 0; }
};

// The banded team for a w x h pass of radius a on `threads` threads whose rings and edges
// may take `rowsFree` rows; not banded when it does not pay or fit.
inline TeamBands PlanTeamBands(std::int32_t w, std::int32_t h, std::int32_t a, int threads,
                               std::int64_t rowsFree) {
  TeamBands team{w, h, a, 0, 0, kBandRows + 2 * std::int64_t{a} + 1};
  const auto rowBytes = static_cast<std::uint64_t>(w) * kBytesPerPixel;
  // A row wider than one strip would need the totals of several strips carried at once.
  if (threads <= 1 || w > kMaxStripPixels ||
      static_cast<std::uint64_t>(team.held) * rowBytes > kTeamRingBytes) {
    return team;
  }
  // Cut down to fit `rowsFree`, a team of fewer than half the threads measured slower than all
  // of them making every row first (docs/filters.md).
  const int most = ColumnBands(h, a, kPiecesPerThread * threads);
  const int fewest = std::min(most, std::max(2, (threads + 1) / 2));
  for (int bands = most; bands >= fewest; --bands) {
    team.bands = bands;
    team.workers = std::min(threads, bands);
    if (team.RowsUsed() <= rowsFree) return team;
  }
  team.bands = 0;
  return team;
}

// `makeRow(worker, y, into)` makes input row y into `into`; `slide(totals, in, out, start,
// from, to)` writes output rows [from, to) of the column half from the made rows `in` into
// `out`, its totals started at row `start` and carried on from row from - 1 when from > start.
template <class Total, class MakeRow, class Slide>
void SlideBandsOnTeam(const TeamBands& team, const Gdiplus::BitmapData& image,
                      const Gdiplus::BitmapData& scratch, const MakeRow& makeRow,
                      const Slide& slide) {
  const std::int32_t lanes = team.w * kBytesPerPixel;
  const std::int64_t a = team.a;
  const std::int64_t h = team.h;
  auto scratchRows = [&](std::int64_t row, std::int64_t held) {
    return Strip{PixelAddress(scratch, static_cast<std::int32_t>(row), 0), scratch.Stride, lanes,
                 team.h, held};
  };
  const Strip output{PixelAddress(image, 0, 0), image.Stride, lanes, team.h};
  // The 2a rows about an edge at row e, [e - a, e + a), each at its row modulo 2a.
  auto edge = [&](int e) { return scratchRows(team.EdgeRow(e), 2 * a); };
  auto settle = [&](int e) {
    const Strip kept = edge(e);
    for (std::int64_t y = team.Begin(e + 1) - a; y < team.Begin(e + 1) + a; ++y) {
      std::memcpy(output.Row(y), kept.Row(y), static_cast<std::size_t>(lanes));
    }
  };

  const std::size_t totalsEach = ColumnTotalsFor<Total>(lanes);
  std::vector<Total> totals(totalsEach * static_cast<std::size_t>(team.workers));
  // Per inner edge, the bands beside it that are done: the second settles it.
  std::vector<std::atomic<int>> done(static_cast<std::size_t>(team.bands - 1));
  std::atomic<std::int64_t> nextBand{0};
  system_threads::RunTeam(team.workers, [&](const system_threads::TeamMember& member) {
    const int me = member.Index();
    const Strip ring = scratchRows(team.RingRow(me), team.held);
    Total* mine = totals.data() + totalsEach * static_cast<std::size_t>(me);
    for (std::int64_t band = nextBand.fetch_add(1); band < team.bands;
         band = nextBand.fetch_add(1)) {
      const int k = static_cast<int>(band);
      const std::int64_t y0 = team.Begin(k);
      const std::int64_t y1 = team.Begin(k + 1);
      // Output rows [y0, top) and [bottom, y1) are read by the bands beside this one.
      const std::int64_t top = k > 0 ? y0 + a : y0;
      const std::int64_t bottom = k + 1 < team.bands ? y1 - a : y1;
      auto slideInto = [&](std::int64_t from, std::int64_t to) {
        const auto part = [&](std::int64_t begin, std::int64_t end, const Strip& out) {
          if (std::max(from, begin) < std::min(to, end)) {
            slide(mine, ring, out, y0, std::max(from, begin), std::min(to, end));
          }
        };
        part(y0, top, k > 0 ? edge(k - 1) : output);
        part(top, bottom, output);
        part(bottom, y1, k + 1 < team.bands ? edge(k) : output);
      };
      std::int64_t made = std::max<std::int64_t>(y0 - a, 0);
      for (std::int64_t from = y0; from < y1; from += kBandRows) {
        const std::int64_t to = std::min(y1, from + kBandRows);
        const std::int64_t needed = std::min(to - 1 + a, h - 1) + 1;
        for (; made < needed; ++made) makeRow(me, made, ring.Row(made));
        slideInto(from, to);
      }
      for (const int e : {k - 1, k}) {
        if (e >= 0 && e + 1 < team.bands &&
            done[static_cast<std::size_t>(e)].fetch_add(1, std::memory_order_acq_rel) == 1) {
          settle(e);
        }
      }
    }
  });
}

}  // namespace blur
