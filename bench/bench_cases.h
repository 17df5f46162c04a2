#pragma once
// The grid every candidate is timed on, and the naming and reporting that all candidates
// share so that one run can be read side by side.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

namespace bench {

struct ImageSize {
  std::int32_t width;
  std::int32_t height;
};

inline constexpr std::array<ImageSize, 3> kImageSizes{{{1024, 768}, {4096, 4096}, {8192, 8192}}};
inline constexpr std::array<std::int32_t, 4> kRadii{1, 5, 50, 500};

// "<candidate>/<W>x<H>/r<R>", or "<candidate>/<W>x<H>" for a candidate without a radius;
// bench/ratio_table.py reads the names back in this form.
std::string CaseName(std::string_view candidate, ImageSize size);
std::string CaseName(std::string_view candidate, ImageSize size, std::int32_t radius);

// Registers `body` under `name`, timed on the wall clock (the multi-threaded candidates
// would otherwise be charged only the main thread's share) and shown in milliseconds.
template <typename Body>
void RegisterCase(const std::string& name, Body&& body) {
  benchmark::RegisterBenchmark(name.c_str(), std::forward<Body>(body))
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

// Adds the pixels-per-second counter, so throughput reads in megapixels per second.
void CountPixels(benchmark::State& state, ImageSize size);

void RegisterCopyCandidate(ImageSize size);
void RegisterFilterCandidates(ImageSize size, std::int32_t radius, int allCores);
// Registers nothing in a build without OpenCV and says so in the run's context.
void RegisterOpenCvCandidates(ImageSize size, std::int32_t radius);
void DescribeOpenCvCandidates();

}  // namespace bench
