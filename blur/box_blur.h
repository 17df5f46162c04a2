#pragma once

#include <cstdint>
#include <memory>

#include "app/imaging/gp_image.h"
#include "blur/alpha_mode.h"

namespace blur {

// The bell-shaped blur: `source` drawn into a fresh 32-bit ARGB bitmap, then three box
// passes of radii r - 1, r - 1 and r (a pass radius below 0 leaves the image as it is).
// Returns a 32-bit ARGB copy of the result; the source is never changed. A source holding
// no image gives a result holding no image; a failed lock gives the unblurred conversion.
// `threads` > 1 splits the passes across threads; the bytes are the same.
// AlphaMode::kWeighted weights the colours by alpha (blur/alpha_weighted.h).
std::unique_ptr<Gdiplus::TGPBitmap> BoxBlur(const Gdiplus::TGPBitmap& source, std::int32_t r,
                                            int threads = 1,
                                            AlphaMode alpha = AlphaMode::kStraight);

}  // namespace blur
