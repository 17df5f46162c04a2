#pragma once
// The alpha-weighted blurs written straight from their definition, slowly: colours
// premultiplied by alpha into exact integers, the filter's box passes on those and, through
// the straight reference, on alpha, then colour = alpha' == 0 ? 0 : min(255, P' / alpha').

#include <cstdint>

#include "tests/support/test_image.h"

namespace blur_test {

// Rows b times, then columns b times; a <= 0 or b <= 0 change nothing.
void ReferenceWeightedRunningSum(TestImage& image, std::int32_t a, std::int32_t b);

// Box passes of radii r - 1, r - 1 and r, those of radius 0 or less left out; r <= 1 leaves
// only the last or none.
void ReferenceWeightedThreePass(TestImage& image, std::int32_t r);

}  // namespace blur_test
