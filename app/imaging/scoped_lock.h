#pragma once

#include <cstddef>
#include <cstdint>

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/gp_image.h"

namespace Gdiplus {

// Whether a lock only reads the pixels or also writes them back when it ends.
enum class LockAccess { Read, ReadWrite };

// A lock of a whole bitmap in one pixel format, undone by Unlock() or, on any other way out,
// by the destructor; a lock that failed is never undone. A null bitmap (a copy that could not
// even be made) is a failed lock.
class TScopedLock {
 public:
  TScopedLock(TGPBitmap* bitmap, LockAccess access, PixelFormat format = PixelFormat32bppARGB);
  TScopedLock(const TScopedLock&) = delete;
  TScopedLock& operator=(const TScopedLock&) = delete;
  ~TScopedLock() { Unlock(); }

  bool Held() const { return bitmap_ != nullptr; }
  // Why the lock failed; Ok while Held().
  Status LockStatus() const { return status_; }
  // The locked rectangle; valid while Held().
  const BitmapData& Data() const { return data_; }
  const std::uint8_t* Row(std::uint32_t y) const {
    return static_cast<const std::uint8_t*>(data_.Scan0) + std::ptrdiff_t{data_.Stride} * y;
  }

  // Ok when there was nothing left to undo.
  Status Unlock();

 private:
  TGPBitmap* bitmap_ = nullptr;  // null when the lock failed or has been undone
  Status status_ = Status::InvalidParameter;
  BitmapData data_;
};

}  // namespace Gdiplus
