#pragma once
// Where every box pass starts a line: the window of its first position.

#include <algorithm>
#include <cstdint>

namespace blur {

// The window total of position 0 of one channel along a line of `length` values: `first`
// stands for itself and the a copies before it, the next min(a, length - 1) values
// are added as they are, and any room left past the far end holds copies of `last`.
template <class Total>
Total FirstWindowTotal(std::uint8_t first, std::uint8_t last, std::int64_t a, std::int64_t length,
                       Total inLineSum) {
  const std::int64_t pastEnd = a - std::min(a, length - 1);
  return static_cast<Total>(a + 1) * first + static_cast<Total>(pastEnd) * last + inLineSum;
}

}  // namespace blur
