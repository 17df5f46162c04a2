#pragma once

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/gp_image.h"

namespace blur {

// A lock of a whole bitmap for reading and writing as 32-bit ARGB, undone by Unlock() or, on
// any other way out, by the destructor; a lock that failed is never undone. A null bitmap
// (a copy that could not even be made) is a failed lock.
class ScopedBitmapLock {
 public:
  explicit ScopedBitmapLock(Gdiplus::TGPBitmap* bitmap);
  ScopedBitmapLock(const ScopedBitmapLock&) = delete;
  ScopedBitmapLock& operator=(const ScopedBitmapLock&) = delete;
  ~ScopedBitmapLock() { Unlock(); }

  bool Held() const { return bitmap_ != nullptr; }
  // The locked rectangle; valid while Held().
  const Gdiplus::BitmapData& Data() const { return data_; }

  void Unlock();

 private:
  Gdiplus::TGPBitmap* bitmap_ = nullptr;  // null when the lock failed or has been undone
  Gdiplus::BitmapData data_;
};

}  // namespace blur
