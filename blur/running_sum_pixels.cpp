#include "blur/running_sum_pixels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "blur/alpha_weighted.h"
#include "blur/box_divisor.h"
#include "blur/column_half.h"
#include "blur/pixel_address.h"
#include "blur/row_half.h"
#include "blur/schedule.h"
#include "blur/team_bands.h"
#include "blur/worker_buffers.h"

namespace blur {

void RunningSumBlurPixels(const Gdiplus::BitmapData& data, std::int32_t a, std::int32_t b,
                          int threads, AlphaMode alpha) {
  if (alpha == AlphaMode::kWeighted) return WeightedRunningSumPixels(data, a, b, threads);
  const auto w = static_cast<std::int32_t>(data.Width);
  const auto h = static_cast<std::int32_t>(data.Height);
  if (a <= 0 || b <= 0 || w <= 0 || h <= 0) return;
  threads = std::max(threads, 1);

  // A row is blurred from a copy of itself, since its leaving pixels are read after they
  // have been overwritten; down the columns a ring keeps the rows that are still to leave.
  // Strips are kept narrow enough for the ring to fit a worker's share of memory, down to
  // one pixel.
  const std::size_t rowBytes = static_cast<std::size_t>(w) * kBytesPerPixel;
  const std::int64_t ringRows = InPlaceRingRows(a, h);
  const auto ringPixelBytes = static_cast<std::uint64_t>(ringRows) * kBytesPerPixel;
  const WorkerLimits limits{.rowWorkers = WorkersAffording(threads, rowBytes),
                            .columnWorkers = WorkersAffording(threads, ringPixelBytes),
                            .stripPixels = static_cast<std::int32_t>(std::clamp<std::uint64_t>(
                                kWorkerBytes / ringPixelBytes, 1, kMaxStripPixels))};
  WorkerBuffers rowCopies(std::min(threads, limits.rowWorkers), rowBytes);
  // In place, a band cannot start below rows that another band has overwritten: the columns
  // are shared out in strips alone, started only at row 0.
  const ColumnPlan plan = PlanColumns(w, h, a, threads, limits, /*bands=*/false);
  WorkerBuffers rings(
      std::min(threads, limits.columnWorkers),
      static_cast<std::size_t>(plan.strips.WidestLanes()) * static_cast<std::size_t>(ringRows));

  // One thread makes the rows band by band into a ring of the rows that the first column
  // pass's windows span and slides that pass from the ring into the image, while the rows
  // are still in cache: no row is copied, the columns need no ring of their own, and the
  // strips need not be narrowed. The ring grows with the radius and the width, so it is
  // only taken while it stays within kOneThreadRingBytes.
  const WorkerLimits oneWorker{1, 1};
  const ColumnPlan ringPlan = PlanColumns(w, h, a, 1, oneWorker, /*bands=*/true);
  const std::int64_t held = RowsHeld(h, a, 1, ringPlan);
  const bool intoRing =
      threads == 1 && static_cast<std::uint64_t>(held) * rowBytes <= kOneThreadRingBytes;
  WorkerBuffers madeRows(intoRing ? 1 : 0, static_cast<std::size_t>(held) * rowBytes);

  // A team makes its rows band by band too, into rings and edges of its own (team_bands.h),
  // as long as they fit in what each worker may hold beside its row copy and column ring, and
  // in a quarter of the image's rows: they are fresh pages, whose first touch costs more than
  // the single sweep gains once they grow past that (measured: docs/filters.md). A team cut
  // down to fewer than half the threads does not band at all (PlanTeamBands).
  const std::uint64_t othersEach =
      rowBytes + static_cast<std::uint64_t>(plan.strips.WidestLanes()) * ringRows;
  const std::uint64_t teamBytes =
      static_cast<std::uint64_t>(threads) * (kWorkerBytes - std::min(othersEach, kWorkerBytes));
  const auto teamRowsFree = static_cast<std::int64_t>(
      std::min<std::uint64_t>(teamBytes / rowBytes, static_cast<std::uint64_t>(h) / 4));
  const TeamBands team = PlanTeamBands(w, h, a, threads, teamRowsFree);
  WorkerBuffers teamRows(team.Banded() ? 1 : 0,
                         static_cast<std::size_t>(team.RowsUsed()) * rowBytes);

  WithBoxDivisor(a, [&](const auto& divide) {
    using Total = typename std::decay_t<decltype(divide)>::Total;
    auto blurColumns = [&](int worker, Total* totals, const StripLayout& strips, std::int32_t s,
                           std::int64_t /*start*/, std::int64_t from, std::int64_t to) {
      ColumnHalfInPlace(totals, strips.Of(data, s, h), rings.Of(worker), a, from, to, divide);
    };
    // The row passes of row y into `made`, alternating with `copy`, so that the last lands in
    // `made` and the image row is only read.
    auto makeRowInto = [&](std::uint8_t* copy, std::int64_t y, std::uint8_t* made) {
      const std::uint8_t* in = PixelAddress(data, static_cast<std::int32_t>(y), 0);
      for (std::int32_t pass = 0; pass < b; ++pass) {
        std::uint8_t* out = (b - pass) % 2 == 1 ? made : copy;
        RowHalf(in, out, w, a, divide);
        in = out;
      }
    };
    if (intoRing) {
      std::uint8_t* ring = madeRows.Of(0);
      auto makeRow = [&](int /*worker*/, std::int64_t y) {
        makeRowInto(rowCopies.Of(0), y, ring + static_cast<std::size_t>(y % held) * rowBytes);
      };
      auto slideFromRing = [&](int /*worker*/, Total* totals, const StripLayout& strips,
                               std::int32_t s, std::int64_t start, std::int64_t from,
                               std::int64_t to) {
        const Strip madeStrip{ring + strips.ByteOffset(s), static_cast<std::ptrdiff_t>(rowBytes),
                              strips.Lanes(s), h, held};
        ColumnHalf(totals, madeStrip, strips.Of(data, s, h), a, start, from, to, divide);
      };
      MakeRowsAndSlideColumns<Total>(h, a, 1, oneWorker, ringPlan, makeRow, slideFromRing);
    } else if (team.Banded()) {
      Gdiplus::BitmapData teamScratch = data;
      teamScratch.Height = static_cast<std::uint32_t>(team.RowsUsed());
      teamScratch.Stride = static_cast<std::int32_t>(rowBytes);
      teamScratch.Scan0 = teamRows.Of(0);
      auto makeRow = [&](int worker, std::int64_t y, std::uint8_t* into) {
        makeRowInto(rowCopies.Of(worker), y, into);
      };
      auto slide = [&](Total* totals, const Strip& in, const Strip& out, std::int64_t start,
                       std::int64_t from, std::int64_t to) {
        ColumnHalf(totals, in, out, a, start, from, to, divide);
      };
      SlideBandsOnTeam<Total>(team, data, teamScratch, makeRow, slide);
    } else {
      auto blurRow = [&](int worker, std::int64_t y) {
        std::uint8_t* row = PixelAddress(data, static_cast<std::int32_t>(y), 0);
        std::uint8_t* copy = rowCopies.Of(worker);
        for (std::int32_t pass = 0; pass < b; ++pass) {
          std::memcpy(copy, row, rowBytes);
          RowHalf(copy, row, w, a, divide);
        }
      };
      // The first pass over the columns takes each row as soon as its b row passes are done;
      // the later ones find every row ready. Columns are independent, so passing over a strip
      // b times in a row would give the same bytes; one pass at a time keeps memory streaming.
      MakeRowsAndSlideColumns<Total>(h, a, threads, limits, plan, blurRow, blurColumns);
    }
    auto rowReady = [](int, std::int64_t) {};
    for (std::int32_t pass = 1; pass < b; ++pass) {
      MakeRowsAndSlideColumns<Total>(h, a, threads, limits, plan, rowReady, blurColumns);
    }
  });
}

}  // namespace blur
