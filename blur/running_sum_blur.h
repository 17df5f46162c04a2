#pragma once

#include <cstdint>
#include <memory>

#include "app/imaging/gp_image.h"
#include "blur/alpha_mode.h"

namespace blur {

// Blurs a copy of `source` with a square box of radius `a`: every row `b` times, then every
// column `b` times, each output the truncated mean of the 2a + 1 pixels around it with the
// edge pixels repeated beyond both ends. Alpha is blurred like the colours. The source is
// never changed. a <= 0, b <= 0, a failed lock or a source holding no image give the copy
// unblurred (for an empty source, a copy holding nothing). Any radius up to INT32_MAX works
// in time that does not grow with it. `threads` > 1 splits the work; the bytes are the same.
// AlphaMode::kWeighted weights the colours by alpha (blur/alpha_weighted.h).
std::unique_ptr<Gdiplus::TGPBitmap> RunningSumBlur(const Gdiplus::TGPBitmap& source, std::int32_t a,
                                                   std::int32_t b, int threads = 1,
                                                   AlphaMode alpha = AlphaMode::kStraight);

}  // namespace blur
