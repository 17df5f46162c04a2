/*
 * Copies pixels between test images and bitmaps, one channel byte at a time. Writing fills a new
 * buffer that is then moved into the bitmap; reading holds a lock until the image is complete.
 */
#include "tests/support/bitmap_images.h"

#include <cstdint>

#include "app/imaging/scoped_lock.h"

namespace blur_test {

std::unique_ptr<Gdiplus::TGPBitmap> ToBitmap(const TestImage& image, Gdiplus::PixelFormat format) {
  Gdiplus::PixelBuffer pixels;
  if (Gdiplus::PixelBuffer::Allocate(image.Width(), image.Height(), format,
                                     Gdiplus::PixelBuffer::Fill::Zeroed,
                                     pixels) != Gdiplus::Status::Ok) {
    // A failed allocation gives a null pointer, which the caller has to check for.
    return nullptr;
  }
  // This is 3 for a 24-bit format, so the inner loop stops before channel 3, the alpha.
  const std::int32_t bytesPerPixel = Gdiplus::GetPixelFormatSize(format) / 8;
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    for (std::int32_t x = 0; x < image.Width(); ++x) {
      for (std::int32_t c = 0; c < bytesPerPixel; ++c)
        pixels.Row(y)[x * bytesPerPixel + c] = image.At(x, y, c);
    }
  }
  return std::make_unique<Gdiplus::TGPBitmap>(std::move(pixels));
}

TestImage ReadAsArgb(Gdiplus::TGPBitmap& bitmap) {
  const auto w = static_cast<std::int32_t>(bitmap.GetWidth());
  const auto h = static_cast<std::int32_t>(bitmap.GetHeight());
  TestImage image(w, h);
  const Gdiplus::TScopedLock lock(&bitmap, Gdiplus::LockAccess::Read);
  if (!lock.Held()) return TestImage(0, 0);
  for (std::int32_t y = 0; y < h; ++y) {
    const auto* row = lock.Row(static_cast<std::uint32_t>(y));
    for (std::int32_t x = 0; x < w; ++x) {
      // Relies on the lock giving four bytes a pixel in the image's own channel order.
      for (std::int32_t c = 0; c < 4; ++c) image.At(x, y, c) = row[x * 4 + c];
    }
  }
  return image;
}

}  // namespace blur_test
