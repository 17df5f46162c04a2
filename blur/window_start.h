#pragma once
// Where every box window starts: the one place that counts the end copies a window reaches.

#include <algorithm>
#include <cstdint>

namespace blur {

// The window of 2 radius + 1 positions around position `at` of a line of `length` values,
// positions past either end standing for the end value: the values at [top, bottom] as they
// are, plus `firstCopies` copies of the first value and `lastCopies` of the last.
struct WindowStart {
  std::int64_t top;
  std::int64_t bottom;
  std::int64_t firstCopies;
  std::int64_t lastCopies;

  WindowStart(std::int64_t at, std::int64_t radius, std::int64_t length)
      : top(std::max<std::int64_t>(at - radius, 0)),
        bottom(std::min(at + radius, length - 1)),
        firstCopies(top - (at - radius)),
        lastCopies(at + radius - bottom) {}

  // The window total of one channel, given the sum of its values at [top, bottom].
  template <class Total>
  Total TotalOf(std::uint8_t first, std::uint8_t last, Total inLine) const {
    return static_cast<Total>(static_cast<Total>(firstCopies) * first +
                              static_cast<Total>(lastCopies) * last + inLine);
  }
};

}  // namespace blur
