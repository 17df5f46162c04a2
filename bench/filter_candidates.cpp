// The two filters as the window calls them (one thread, result included) and the same
// calls spread over all cores.

#include <array>
#include <memory>

#include "app/imaging/gp_image.h"
#include "bench/bench_cases.h"
#include "bench/synthetic_image.h"
#include "blur/box_blur.h"
#include "blur/running_sum_blur.h"

namespace bench {
namespace {

using Filter = std::unique_ptr<Gdiplus::TGPBitmap> (*)(const Gdiplus::TGPBitmap& source,
                                                       std::int32_t radius, int threads);

std::unique_ptr<Gdiplus::TGPBitmap> RunningSumOnce(const Gdiplus::TGPBitmap& source,
                                                   std::int32_t radius, int threads) {
  return blur::RunningSumBlur(source, radius, 1, threads);
}

struct FilterCandidate {
  const char* name;
  Filter filter;
  bool allCores;
};

constexpr std::array kFilterCandidates{
    FilterCandidate{"RunningSumBlur", RunningSumOnce, false},
    FilterCandidate{"BoxBlur", blur::BoxBlur, false},
    FilterCandidate{"RunningSumBlur_mt", RunningSumOnce, true},
    FilterCandidate{"BoxBlur_mt", blur::BoxBlur, true},
};

}  // namespace

void RegisterFilterCandidates(ImageSize size, std::int32_t radius, int allCores) {
  for (const auto& candidate : kFilterCandidates) {
    const int threads = candidate.allCores ? allCores : 1;
    RegisterCase(CaseName(candidate.name, size, radius),
                 [size, radius, threads, filter = candidate.filter](benchmark::State& state) {
                   const auto& source = SyntheticImage(size);
                   for (auto _ : state) {
                     auto blurred = filter(source, radius, threads);
                     // A result without pixels would time an early exit, not a blur.
                     if (blurred->GetWidth() != source.GetWidth()) {
                       state.SkipWithError("the filter returned no image");
                       break;
                     }
                     benchmark::DoNotOptimize(blurred.get());
                   }
                   CountPixels(state, size);
                 });
  }
}

}  // namespace bench
