#pragma once
// The blurs written straight from their definition, slowly and without running sums: every
// output is the truncated mean of the 2a + 1 window positions around it, positions past an
// end of the line standing for the end pixel. The fast kernels must match these to the byte.

#include <cstdint>

#include "tests/support/test_image.h"

namespace blur_test {

// One box blur of radius a >= 0 along every row.
void ReferenceRowPass(TestImage& image, std::int32_t a);

// One box blur of radius a >= 0 along every row, then along every column.
void ReferenceBoxPass(TestImage& image, std::int32_t a);

// Rows b times, then columns b times; a <= 0 or b <= 0 change nothing.
void ReferenceRunningSum(TestImage& image, std::int32_t a, std::int32_t b);

// Box passes of radii r - 1, r - 1 and r, a radius below 0 taken as 0.
void ReferenceThreePass(TestImage& image, std::int32_t r);

}  // namespace blur_test
