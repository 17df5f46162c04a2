#include "blur/vector_path.h"

#include "blur/vector_clones.h"

namespace blur {
namespace {

enum class Path { kAvx512, kAvx2, kBaseline };

bool Runs(Path path) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  // The levels by name, as the loader's choice among the copies asks for them.
  switch (path) {
    case Path::kAvx512:
      return __builtin_cpu_supports("x86-64-v4");
    case Path::kAvx2:
      return __builtin_cpu_supports("x86-64-v3");
    case Path::kBaseline:
      return true;
  }
#elif defined(__x86_64__)
  // Clang knows the features, not the levels: the ones a vectoriser uses from each level.
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                    __builtin_cpu_supports("bmi2");
  switch (path) {
    case Path::kAvx512:
      return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    case Path::kAvx2:
      return avx2;
    case Path::kBaseline:
      return true;
  }
#endif
  return path == Path::kBaseline;
}

Path ThisPath() {
#if defined(BLUR_VECTOR_CLONES_PICKED_BY_LOADER)
  // The loader asks the processor the same questions when it picks a copy.
  if (Runs(Path::kAvx512)) return Path::kAvx512;
  if (Runs(Path::kAvx2)) return Path::kAvx2;
  return Path::kBaseline;
#elif defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__)
  return Path::kAvx512;
#elif defined(__AVX2__) && defined(__FMA__)
  return Path::kAvx2;
#else
  return Path::kBaseline;
#endif
}

}  // namespace

const char* VectorPath() {
  switch (ThisPath()) {
    case Path::kAvx512:
      return "avx512";
    case Path::kAvx2:
      return "avx2";
    case Path::kBaseline:
      break;
  }
  return "baseline";
}

bool VectorPathRuns() { return Runs(ThisPath()); }

}  // namespace blur
