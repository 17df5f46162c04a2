#pragma once
// The row half of a box pass: the box mean along one line of 32-bit pixels, for every channel
// out(i) = floor(sum of in(clamp(i + k, 0, n - 1)) for k = -a..a / (2a + 1)), for any radius
// a >= 0 and any line length n >= 1, in time that does not grow with a: the copies of the
// end pixels that a window reaches past the line's ends are counted, not walked. Allocates
// nothing.

#include <cstdint>

namespace blur {

// Along a line of n pixels, from `in` to `out` (distinct buffers).
template <class Divisor>
void RowHalf(const std::uint8_t* in, std::uint8_t* out, std::int32_t n, std::int32_t a,
             const Divisor& divide);

}  // namespace blur
