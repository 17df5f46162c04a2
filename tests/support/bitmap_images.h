#pragma once
// Moving test images in and out of the imaging layer's bitmaps.

#include <memory>

#include "app/imaging/gp_image.h"
#include "tests/support/test_image.h"

namespace blur_test {

// A bitmap of `format` holding the image's pixels; formats without alpha keep B, G and R.
std::unique_ptr<Gdiplus::TGPBitmap> ToBitmap(const TestImage& image, Gdiplus::PixelFormat format);

// The bitmap's pixels as 32-bit ARGB, read through a lock; an image holding nothing gives 0 x 0.
TestImage ReadAsArgb(Gdiplus::TGPBitmap& bitmap);

}  // namespace blur_test
