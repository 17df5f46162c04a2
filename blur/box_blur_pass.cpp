#include "blur/box_blur_pass.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "app/imaging/streaming_copy.h"
#include "blur/box_divisor.h"
#include "blur/pixel_address.h"
#include "blur/row_half.h"
#include "blur/schedule.h"
#include "blur/team_bands.h"
#include "blur/worker_buffers.h"

namespace blur {

void BoxBlurPass(const Gdiplus::BitmapData& image, const Gdiplus::BitmapData& scratch,
                 std::int32_t w, std::int32_t h, std::int32_t r, int threads) {
  if (w <= 0 || h <= 0) return;
  // The one place a radius is clamped: every kernel below takes r >= 0.
  const std::int32_t radius = std::max<std::int32_t>(r, 0);
  const int workers = std::max(threads, 1);
  const TeamBands team = PlanTeamBands(w, h, radius, workers, h);
  const WorkerLimits limits{workers, workers};
  const ColumnPlan plan = PlanColumns(w, h, radius, workers, limits, /*bands=*/true);
  const StripLayout& strips = plan.strips;
  // Only the rows that the column windows span at once are kept in scratch, in a ring: on one
  // thread they then stay in cache between the row half that makes them and the column half
  // that reads them, and never go back to memory.
  const std::int64_t held = RowsHeld(h, radius, workers, plan);
  // A team's strips slide down rows made in scratch strip by strip, each strip in one run of
  // memory; such a row is made in a row of the worker's own first, so only rows that a worker
  // may hold are, and only in a scratch without bytes past its rows, which the strips would
  // run over. One thread measured faster reading its strips out of whole rows than copying
  // every row apart.
  const auto rowBytes = static_cast<std::size_t>(w) * kBytesPerPixel;
  const bool packed = !team.Banded() && workers > 1 && strips.Count() > 1 &&
                      rowBytes <= kWorkerBytes &&
                      scratch.Stride == static_cast<std::int32_t>(rowBytes);
  const WorkerBuffers rowsMade(packed ? workers : 0, rowBytes);
  auto madeStrip = [&](std::int32_t s) {
    return packed ? strips.Packed(static_cast<std::uint8_t*>(scratch.Scan0), s, h, held)
                  : strips.Of(scratch, s, h).HeldIn(held);
  };
  // An image larger than the cache is read back from memory by the next pass anyway. One
  // thread writes faster through the cache: it measured slower with streaming stores.
  const bool streamed =
      workers > 1 && rowBytes * static_cast<std::size_t>(h) >= Gdiplus::StreamingFromBytes();
  WithBoxDivisor(radius, [&](const auto& divide) {
    using Total = typename std::decay_t<decltype(divide)>::Total;
    // Rows go from image into scratch, columns from scratch back into image.
    auto blurRow = [&](int worker, std::int64_t y) {
      const std::uint8_t* in = PixelAddress(image, static_cast<std::int32_t>(y), 0);
      if (!packed) return RowHalf(in, madeStrip(0).Row(y), w, radius, divide);
      std::uint8_t* made = rowsMade.Of(worker);
      RowHalf(in, made, w, radius, divide);
      for (std::int32_t s = 0; s < strips.Count(); ++s) {
        Gdiplus::StreamBytes(madeStrip(s).Row(y), made + strips.ByteOffset(s),
                             static_cast<std::size_t>(strips.Lanes(s)));
      }
    };
    auto blurColumns = [&](int /*worker*/, Total* totals, const StripLayout& /*strips*/,
                           std::int32_t s, std::int64_t start, std::int64_t from, std::int64_t to) {
      const Strip out = strips.Of(image, s, h);
      ColumnHalf(totals, madeStrip(s), streamed ? out.Streamed() : out, radius, start, from, to,
                 divide);
    };
    if (team.Banded()) {
      auto makeRow = [&](int /*worker*/, std::int64_t y, std::uint8_t* into) {
        RowHalf(PixelAddress(image, static_cast<std::int32_t>(y), 0), into, w, radius, divide);
      };
      auto slide = [&](Total* totals, const Strip& in, const Strip& out, std::int64_t start,
                       std::int64_t from, std::int64_t to) {
        ColumnHalf(totals, in, out, radius, start, from, to, divide);
      };
      SlideBandsOnTeam<Total>(team, image, scratch, makeRow, slide);
      return;
    }
    MakeRowsAndSlideColumns<Total>(h, radius, workers, limits, plan, blurRow, blurColumns);
  });
}

}  // namespace blur
