#pragma once

#include <cstdint>

#include "app/imaging/gdiplus_types.h"
#include "blur/alpha_mode.h"

namespace blur {

// The bell-shaped blur on a locked 32-bit ARGB image: box passes of radii r - 1, r - 1 and r,
// a pass radius below 0 leaving the image as it is. `scratch` is working space of the image's
// size; what it holds afterwards is of no use to anyone. AlphaMode::kWeighted weights the
// colours by alpha (blur/alpha_weighted.h) in working memory of its own and leaves `scratch`
// alone.
void ThreePassBoxBlurPixels(const Gdiplus::BitmapData& image, const Gdiplus::BitmapData& scratch,
                            std::int32_t r, int threads = 1,
                            AlphaMode alpha = AlphaMode::kStraight);

}  // namespace blur
