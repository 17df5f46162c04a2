#pragma once

#include <algorithm>
#include <cstdint>

namespace blur {

// Threads worth starting for a w x h image when up to `threads` may be used: each should
// have enough pixels that its share of the work outweighs waking it and waiting for it.
inline int ThreadsWorthStarting(int threads, std::uint32_t w, std::uint32_t h) {
  constexpr std::uint64_t kPixelsPerThread = std::uint64_t{1} << 19;
  const std::uint64_t worth = std::max<std::uint64_t>(1, std::uint64_t{w} * h / kPixelsPerThread);
  return static_cast<int>(std::clamp<std::int64_t>(threads, 1, static_cast<std::int64_t>(worth)));
}

}  // namespace blur
