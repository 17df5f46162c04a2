/*
 * Makes the random test bitmaps and hands them out from a cache keyed by width and height. A
 * bitmap is filled under a write lock that is released before it enters the cache; after that,
 * callers share it by reference, and ReadLock gives them its raw bytes. Failures to lock or unlock
 * surface as exceptions naming the step and the size.
 */
#include "bench/synthetic_image.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "blur/pixel_address.h"

namespace bench {
namespace {

using Gdiplus::TGPBitmap;

std::runtime_error ImagingFailure(const char* step, ImageSize size) {
  return std::runtime_error(std::string(step) + " failed for the " + std::to_string(size.width) +
                            "x" + std::to_string(size.height) + " test image");
}

std::unique_ptr<TGPBitmap> MakeRandomImage(ImageSize size) {
  auto bitmap = std::make_unique<TGPBitmap>(size.width, size.height, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::TScopedLock lock(bitmap.get(), Gdiplus::LockAccess::ReadWrite);
  if (!lock.Held()) throw ImagingFailure("locking", size);
  const Gdiplus::BitmapData& data = lock.Data();
  // One seed for every size, so reruns and other machines time the same bytes; one 32-bit
  // draw fills the four channels of a pixel.
  std::mt19937 random(20261221);
  for (std::int32_t y = 0; y < size.height; ++y) {
    for (std::int32_t x = 0; x < size.width; ++x) {
      const auto pixel = static_cast<std::uint32_t>(random());
      std::memcpy(blur::PixelAddress(data, y, blur::kBytesPerPixel * x), &pixel, sizeof pixel);
    }
  }
  // Unlocked explicitly, because a destructor could not report a failure to the caller.
  if (lock.Unlock() != Gdiplus::Status::Ok) throw ImagingFailure("unlocking", size);
  return bitmap;
}

}  // namespace

TGPBitmap& SyntheticImage(ImageSize size) {
  static std::map<std::pair<std::int32_t, std::int32_t>, std::unique_ptr<TGPBitmap>> made;
  // A new key starts as a null pointer. If making the image throws, the null stays and the next
  // call tries again.
  auto& image = made[{size.width, size.height}];
  if (!image) image = MakeRandomImage(size);
  return *image;
}

ReadLock::ReadLock(TGPBitmap& bitmap) : TScopedLock(&bitmap, Gdiplus::LockAccess::Read) {
  if (!Held()) {
    throw ImagingFailure("locking", ImageSize{static_cast<std::int32_t>(bitmap.GetWidth()),
                                              static_cast<std::int32_t>(bitmap.GetHeight())});
  }
}

}  // namespace bench
