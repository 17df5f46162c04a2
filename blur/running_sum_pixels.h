#pragma once

#include <cstdint>

#include "app/imaging/gdiplus_types.h"
#include "blur/alpha_mode.h"

namespace blur {

// The running-sum blur on a locked 32-bit ARGB rectangle, in place: every row `b` times,
// then every column `b` times, each output the truncated mean of the 2a + 1 pixels around
// it with the end pixels repeated past both ends. a <= 0 or b <= 0 leave the bytes as they
// are. Bytes past 4 x Width of a row are never touched. `threads` > 1 splits rows and strips
// of columns across threads; the bytes do not depend on it. Throws std::bad_alloc when its
// line buffers cannot be had, before any byte is changed. AlphaMode::kWeighted weights the
// colours by alpha (blur/alpha_weighted.h).
void RunningSumBlurPixels(const Gdiplus::BitmapData& data, std::int32_t a, std::int32_t b,
                          int threads = 1, AlphaMode alpha = AlphaMode::kStraight);

}  // namespace blur
