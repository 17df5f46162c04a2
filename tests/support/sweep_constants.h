#pragma once
// What the kernels' sweeps against their references share: one fixed seed, so that a failure
// comes back on every run, and the largest radius a caller may pass.

#include <cstdint>
#include <limits>

namespace blur_test {

inline constexpr std::uint32_t kSeed = 20261221;
inline constexpr std::int32_t kLargestRadius = std::numeric_limits<std::int32_t>::max();

}  // namespace blur_test
