#include "blur/three_pass_pixels.h"

#include <cstdint>
#include <initializer_list>

#include "blur/alpha_weighted.h"
#include "blur/box_blur_pass.h"

namespace blur {

void ThreePassBoxBlurPixels(const Gdiplus::BitmapData& image, const Gdiplus::BitmapData& scratch,
                            std::int32_t r, int threads, AlphaMode alpha) {
  if (alpha == AlphaMode::kWeighted) return WeightedThreePassPixels(image, r, threads);
  const auto w = static_cast<std::int32_t>(image.Width);
  const auto h = static_cast<std::int32_t>(image.Height);
  // Two boxes of 2r - 1 and one of 2r + 1, the radii taken in 64 bits, where r - 1 cannot
  // overflow. A pass of radius 0 or less would leave the image as it is, so it is left out:
  // for r <= 0 nothing runs, for r = 1 only the last pass.
  const std::int64_t radius = r;
  for (const std::int64_t pass : {radius - 1, radius - 1, radius}) {
    if (pass > 0) BoxBlurPass(image, scratch, w, h, static_cast<std::int32_t>(pass), threads);
  }
}

}  // namespace blur
