/*
 * Locks a bitmap's full area on construction and passes the same data_ back to release it, with
 * bitmap_ non-null only while a lock is held.
 */
#include "blur/bitmap_lock.h"

#include <cstdint>

namespace blur {

ScopedBitmapLock::ScopedBitmapLock(Gdiplus::TGPBitmap* bitmap) {
  if (bitmap == nullptr) return;
  const Gdiplus::TGPRect whole =
      Gdiplus::MakeRect(0, 0, static_cast<std::int32_t>(bitmap->GetWidth()),
                        static_cast<std::int32_t>(bitmap->GetHeight()));
  if (bitmap->LockBits(whole, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite,
                       Gdiplus::PixelFormat32bppARGB, &data_) == Gdiplus::Status::Ok) {
    bitmap_ = bitmap;
  }
}

void ScopedBitmapLock::Unlock() {
  if (bitmap_ == nullptr) return;
  bitmap_->UnlockBits(&data_);
  // Cleared so that the destructor's call after an explicit Unlock() returns early instead of
  // unlocking twice.
  bitmap_ = nullptr;
}

}  // namespace blur
