// The two filters as the window calls them (one thread, result included), the same calls
// spread over all cores, and both weighted by alpha, to show that mode's cost.

#include <array>
#include <memory>

#include "app/imaging/gp_image.h"
#include "bench/bench_cases.h"
#include "bench/synthetic_image.h"
#include "blur/alpha_mode.h"
#include "blur/box_blur.h"
#include "blur/running_sum_blur.h"

namespace bench {
namespace {

using blur::AlphaMode;
using Filter = std::unique_ptr<Gdiplus::TGPBitmap> (*)(const Gdiplus::TGPBitmap& source,
                                                       std::int32_t radius, int threads,
                                                       AlphaMode alpha);

// Fixes the third argument of RunningSumBlur at 1, which gives it the same signature as BoxBlur,
// so that one table and one benchmark body serve both.
std::unique_ptr<Gdiplus::TGPBitmap> RunningSumOnce(const Gdiplus::TGPBitmap& source,
                                                   std::int32_t radius, int threads,
                                                   AlphaMode alpha) {
  return blur::RunningSumBlur(source, radius, 1, threads, alpha);
}

// One row of the table below. allCores is only a flag because the thread count is not known until
// registration.
struct FilterCandidate {
  const char* name;
  Filter filter;
  bool allCores;
  AlphaMode alpha;
};

// The array takes its length from its rows, and a new row is registered for every size and radius
// without further code. Names must differ, since nothing else in a case's name tells two rows
// apart.
constexpr std::array kFilterCandidates{
    FilterCandidate{"RunningSumBlur", RunningSumOnce, false, AlphaMode::kStraight},
    FilterCandidate{"BoxBlur", blur::BoxBlur, false, AlphaMode::kStraight},
    FilterCandidate{"RunningSumBlur_mt", RunningSumOnce, true, AlphaMode::kStraight},
    FilterCandidate{"BoxBlur_mt", blur::BoxBlur, true, AlphaMode::kStraight},
    FilterCandidate{"RunningSumBlur_weighted", RunningSumOnce, false, AlphaMode::kWeighted},
    FilterCandidate{"BoxBlur_weighted", blur::BoxBlur, false, AlphaMode::kWeighted},
    FilterCandidate{"RunningSumBlur_weighted_mt", RunningSumOnce, true, AlphaMode::kWeighted},
    FilterCandidate{"BoxBlur_weighted_mt", blur::BoxBlur, true, AlphaMode::kWeighted},
};

}  // namespace

void RegisterFilterCandidates(ImageSize size, std::int32_t radius, int allCores) {
  for (const auto& candidate : kFilterCandidates) {
    const int threads = candidate.allCores ? allCores : 1;
    // The body runs long after this loop has ended, so it captures everything by value. For
    // example, BoxBlur_mt at 1024x768 and radius 5 becomes "BoxBlur_mt/1024x768/r5" and keeps the
    // allCores count as its threads.
    RegisterCase(CaseName(candidate.name, size, radius),
                 [size, radius, threads, filter = candidate.filter,
                  alpha = candidate.alpha](benchmark::State& state) {
                   // Fetched before the timed loop, so that building the image on first use is not
                   // charged to the filter.
                   const auto& source = SyntheticImage(size);
                   for (auto _ : state) {
                     auto blurred = filter(source, radius, threads, alpha);
                     // A result without pixels would time an early exit, not a blur.
                     if (blurred->GetWidth() != source.GetWidth()) {
                       // SkipWithError only marks the run as failed; leaving the loop is up to the
                       // body, hence the break.
                       state.SkipWithError("the filter returned no image");
                       break;
                     }
                     // Keeps the compiler from dropping a result that is otherwise hardly read.
                     // The bitmap is freed at the end of each iteration, so that cost is timed
                     // too.
                     benchmark::DoNotOptimize(blurred.get());
                   }
                   CountPixels(state, size);
                 });
  }
}

}  // namespace bench
