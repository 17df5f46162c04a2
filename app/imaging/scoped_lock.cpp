/*
 * Locks a whole bitmap on construction and unlocks it at most once, with bitmap_ set only between
 * the two.
 */
#include "app/imaging/scoped_lock.h"

namespace Gdiplus {

TScopedLock::TScopedLock(TGPBitmap* bitmap, LockAccess access, PixelFormat format) {
  // status_ keeps its initial InvalidParameter here.
  if (bitmap == nullptr) return;
  const TGPRect whole = MakeRect(0, 0, static_cast<std::int32_t>(bitmap->GetWidth()),
                                 static_cast<std::int32_t>(bitmap->GetHeight()));
  const std::uint32_t flags =
      access == LockAccess::Read ? ImageLockModeRead : ImageLockModeRead | ImageLockModeWrite;
  status_ = bitmap->LockBits(whole, flags, format, &data_);
  if (status_ == Status::Ok) bitmap_ = bitmap;
}

Status TScopedLock::Unlock() {
  if (bitmap_ == nullptr) return Status::Ok;
  const Status unlocked = bitmap_->UnlockBits(&data_);
  // Cleared even when UnlockBits fails, so the destructor's later call does not unlock again.
  bitmap_ = nullptr;
  return unlocked;
}

}  // namespace Gdiplus
