/*
 * Builds the names candidates are registered under and reports their throughput; the form with a
 * radius extends the plain one, so both begin alike.
 */
#include "bench/bench_cases.h"

namespace bench {

std::string CaseName(std::string_view candidate, ImageSize size) {
  return std::string(candidate) + "/" + std::to_string(size.width) + "x" +
         std::to_string(size.height);
}

std::string CaseName(std::string_view candidate, ImageSize size, std::int32_t radius) {
  return CaseName(candidate, size) + "/r" + std::to_string(radius);
}

void CountPixels(benchmark::State& state, ImageSize size) {
  // Counts the pixels of all iterations together, because kIsRate divides the counter by the time
  // of the whole run.
  const auto pixels = static_cast<double>(state.iterations()) * size.width * size.height;
  state.counters["pixels"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
}

}  // namespace bench
