// boxblur-bench: the filters, OpenCV's box filter and memcpy timed side by side on the same
// synthetic images. ./benchmark runs it and prints the ratios.

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include "bench/bench_cases.h"
#include "blur/vector_path.h"

int main(int argc, char** argv) {
  if (!blur::VectorPathRuns()) {
    std::cerr << "boxblur-bench: this processor cannot run the " << blur::VectorPath()
              << " kernels it was built with\n";
    return 1;
  }
  const int allCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // Grouped by size and radius, so neighbouring lines of the output compare directly.
  for (const auto size : bench::kImageSizes) {
    bench::RegisterCopyCandidate(size);
    for (const auto radius : bench::kRadii) {
      bench::RegisterFilterCandidates(size, radius, allCores);
      bench::RegisterOpenCvCandidates(size, radius);
    }
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("mt_threads", std::to_string(allCores));
  benchmark::AddCustomContext("vector_path", blur::VectorPath());
  bench::DescribeOpenCvCandidates();
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& failure) {
    std::cerr << "boxblur-bench: " << failure.what() << '\n';
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
