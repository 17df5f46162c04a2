#include "blur/three_pass_pixels.h"

#include <algorithm>

#include "blur/box_blur_pass.h"

namespace blur {

void ThreePassBoxBlurPixels(const Gdiplus::BitmapData& image, const Gdiplus::BitmapData& scratch,
                            std::int32_t r, int threads) {
  const auto w = static_cast<std::int32_t>(image.Width);
  const auto h = static_cast<std::int32_t>(image.Height);
  // Two boxes of 2r - 1 and one of 2r + 1: for r <= 0 no pass changes anything, for r = 1
  // only the last one blurs.
  const std::int32_t inner = std::max(r - 1, 0);
  for (const std::int32_t radius : {inner, inner, std::max(r, 0)}) {
    if (radius > 0) BoxBlurPass(image, scratch, w, h, radius, threads);
  }
}

}  // namespace blur
