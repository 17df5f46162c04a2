#include "blur/alpha_weighted.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "blur/alpha_lines.h"
#include "blur/pixel_address.h"
#include "blur/schedule.h"

namespace blur {
namespace {

// One box of the sequence: rows `repeats` times, then columns `repeats` times.
struct BoxStep {
  std::int32_t radius;
  std::int32_t repeats;
};

// `lanesEach` wide lanes for each of `count` workers or rows, left unwritten until used.
// Large blocks ask for huge pages: the plane is twice the image, fresh on every call, and
// faulting it in a 4 KiB page at a time would cost as much as a pass over it.
class WideLanes {
 public:
  WideLanes(std::size_t count, std::size_t lanesEach) : lanesEach_(lanesEach) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    constexpr std::size_t kCacheLine = 64;
    const std::size_t bytes = std::max<std::size_t>(count * lanesEach * sizeof(WideLane), 1);
    const bool huge = bytes >= kHugePage;
    // aligned_alloc takes only whole multiples of the alignment.
    const std::size_t alignment = huge ? kHugePage : kCacheLine;
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    lanes_.reset(static_cast<WideLane*>(std::aligned_alloc(alignment, rounded)));
    if (!lanes_) throw std::bad_alloc();
    if (huge) ::madvise(lanes_.get(), rounded, MADV_HUGEPAGE);
  }

  WideLane* Of(std::int64_t index) const {
    return lanes_.get() + static_cast<std::size_t>(index) * lanesEach_;
  }

 private:
  struct Free {
    void operator()(WideLane* lanes) const { std::free(lanes); }
  };
  std::size_t lanesEach_;
  std::unique_ptr<WideLane[], Free> lanes_;
};

// How an in-place pass down the columns of radius a is shared out: strips narrow enough for
// each worker's ring of rows still to leave to fit its share of memory, down to one pixel.
struct RingPlan {
  WorkerLimits limits;
  ColumnPlan columns;
  std::size_t ringLanes;  // each worker's
  std::size_t workers;    // that hold a ring
};

RingPlan PlanRing(std::int32_t w, std::int32_t h, std::int32_t a, int threads, int rowWorkers) {
  const std::int64_t ringRows = InPlaceRingRows(a, h);
  const auto ringPixelBytes =
      static_cast<std::uint64_t>(ringRows) * kWideLanesPerPixel * sizeof(WideLane);
  const WorkerLimits limits{.rowWorkers = rowWorkers,
                            .columnWorkers = WorkersAffording(threads, ringPixelBytes),
                            .stripPixels = static_cast<std::int32_t>(std::clamp<std::uint64_t>(
                                kWorkerBytes / ringPixelBytes, 1, kMaxStripPixels))};
  // In place, a band cannot start below rows that another band has overwritten.
  const ColumnPlan columns = PlanColumns(w, h, a, threads, limits, /*bands=*/false);
  return {
      limits, columns,
      static_cast<std::size_t>(columns.strips.WidestLanes()) * static_cast<std::size_t>(ringRows),
      static_cast<std::size_t>(std::min(threads, limits.columnWorkers))};
}

// Rows of the plane to hold. One box of one pass each way makes its rows just ahead of the
// columns, which on one thread read them band by band: a ring of the rows a band's windows
// span then does, where a fresh plane of the whole image, faulted in and zeroed a page at a
// time, would cost about as much as the blur itself.
std::int64_t PlaneRows(std::int32_t w, std::int32_t h, const std::vector<BoxStep>& steps,
                       int threads) {
  if (steps.size() != 1 || steps.front().repeats != 1) return h;
  const std::int32_t a = steps.front().radius;
  const WorkerLimits limits{threads, threads};
  return RowsHeld(h, a, threads, PlanColumns(w, h, a, threads, limits, /*bands=*/true));
}

void RunSteps(const Gdiplus::BitmapData& data, const std::vector<BoxStep>& steps, int threads) {
  const auto w = static_cast<std::int32_t>(data.Width);
  const auto h = static_cast<std::int32_t>(data.Height);
  if (steps.empty() || w <= 0 || h <= 0) return;
  threads = std::max(threads, 1);

  // Everything is allocated up front: the image's bytes change only in the last pass down
  // the columns, which writes them from the plane.
  const auto rowLanes = static_cast<std::size_t>(w) * kWideLanesPerPixel;
  const std::int64_t planeRows = PlaneRows(w, h, steps, threads);
  const WideLanes plane(static_cast<std::size_t>(planeRows), rowLanes);
  const int rowWorkers = WorkersAffording(threads, rowLanes * sizeof(WideLane));
  const WideLanes rowCopies(static_cast<std::size_t>(std::min(threads, rowWorkers)), rowLanes);
  std::size_t ringLanes = 0;
  for (const BoxStep& step : steps) {
    // The last pass down the columns of the last step writes the image and needs no ring.
    if (step.repeats > 1 || &step != &steps.back()) {
      const RingPlan ring = PlanRing(w, h, step.radius, threads, rowWorkers);
      ringLanes = std::max(ringLanes, ring.ringLanes * ring.workers);
    }
  }
  const WideLanes rings(1, ringLanes);

  auto planeStrip = [&](const StripLayout& strips, std::int32_t s) {
    return WideStrip{plane.Of(0) + strips.ByteOffset(s), static_cast<std::ptrdiff_t>(rowLanes),
                     // A strip's bytes of 32-bit pixels are as many as its wide lanes.
                     strips.Lanes(s), h, planeRows};
  };
  // The row passes of step k on row y of the plane.
  auto blurRow = [&](std::size_t k, int worker, std::int64_t y) {
    const BoxStep& step = steps[k];
    WithWideLaneDivisor(step.radius, [&](const auto& divide) {
      WideLane* row = plane.Of(y % planeRows);
      WideLane* copy = rowCopies.Of(worker);
      for (std::int32_t pass = 0; pass < step.repeats; ++pass) {
        if (k == 0 && pass == 0) {
          Premultiply(PixelAddress(data, static_cast<std::int32_t>(y), 0), copy, w);
        } else {
          std::memcpy(copy, row, rowLanes * sizeof(WideLane));
        }
        WideRowHalf(copy, row, w, step.radius, divide);
      }
    });
  };
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const BoxStep& step = steps[k];
    const bool lastStep = k + 1 == steps.size();
    const std::int32_t a = step.radius;
    WithWideLaneDivisor(a, [&](const auto& divide) {
      using Total = typename std::decay_t<decltype(divide)>::Total;
      const RingPlan ring = PlanRing(w, h, a, threads, rowWorkers);
      // The first pass down the columns takes each row as soon as its row passes are done;
      // the later ones find every row ready.
      bool rowsMade = false;
      auto makeRow = [&](int worker, std::int64_t y) {
        if (!rowsMade) blurRow(k, worker, y);
      };
      auto slideInPlace = [&](int worker, Total* totals, const StripLayout& strips, std::int32_t s,
                              std::int64_t /*start*/, std::int64_t from, std::int64_t to) {
        WideColumnHalfInPlace(totals, planeStrip(strips, s),
                              rings.Of(0) + static_cast<std::size_t>(worker) * ring.ringLanes, a,
                              from, to, divide);
      };
      auto slideToPixels = [&](int /*worker*/, Total* totals, const StripLayout& strips,
                               std::int32_t s, std::int64_t start, std::int64_t from,
                               std::int64_t to) {
        WideColumnHalfToPixels(totals, planeStrip(strips, s), strips.Of(data, s, h), a, start, from,
                               to, divide);
      };
      for (std::int32_t pass = 0; pass < step.repeats; ++pass) {
        const bool lastPass = pass == step.repeats - 1;
        if (lastStep && lastPass) {
          const WorkerLimits limits{rowWorkers, threads};
          const ColumnPlan plan = PlanColumns(w, h, a, threads, limits, /*bands=*/true);
          MakeRowsAndSlideColumns<Total>(h, a, threads, limits, plan, makeRow, slideToPixels);
        } else {
          MakeRowsAndSlideColumns<Total>(h, a, threads, ring.limits, ring.columns, makeRow,
                                         slideInPlace);
        }
        rowsMade = true;
      }
    });
  }
}

}  // namespace

void WeightedRunningSumPixels(const Gdiplus::BitmapData& data, std::int32_t a, std::int32_t b,
                              int threads) {
  if (a <= 0 || b <= 0) return;
  RunSteps(data, {{a, b}}, threads);
}

void WeightedThreePassPixels(const Gdiplus::BitmapData& image, std::int32_t r, int threads) {
  // Radii taken in 64 bits, where r - 1 cannot overflow.
  std::vector<BoxStep> steps;
  const std::int64_t radius = r;
  for (const std::int64_t pass : {radius - 1, radius - 1, radius}) {
    if (pass > 0) steps.push_back({static_cast<std::int32_t>(pass), 1});
  }
  RunSteps(image, steps, threads);
}

}  // namespace blur
