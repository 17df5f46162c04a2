#include "blur/box_blur_pass.h"

#include <algorithm>
#include <type_traits>

#include "blur/box_divisor.h"
#include "blur/pixel_address.h"
#include "blur/row_half.h"
#include "blur/schedule.h"
#include "blur/team_bands.h"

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
  // Only the rows that the column windows span at once are kept in scratch, in a ring: on one
  // thread they then stay in cache between the row half that makes them and the column half
  // that reads them, and never go back to memory.
  const std::int64_t held = RowsHeld(h, radius, workers, plan);
  WithBoxDivisor(radius, [&](const auto& divide) {
    using Total = typename std::decay_t<decltype(divide)>::Total;
    // Rows go from image into scratch, columns from scratch back into image.
    auto blurRow = [&](int /*worker*/, std::int64_t y) {
      RowHalf(PixelAddress(image, static_cast<std::int32_t>(y), 0),
              PixelAddress(scratch, static_cast<std::int32_t>(y % held), 0), w, radius, divide);
    };
    auto blurColumns = [&](int /*worker*/, Total* totals, const StripLayout& strips, std::int32_t s,
                           std::int64_t start, std::int64_t from, std::int64_t to) {
      ColumnHalf(totals, strips.Of(scratch, s, h).HeldIn(held), strips.Of(image, s, h), radius,
                 start, from, to, divide);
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
