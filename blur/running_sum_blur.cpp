#include "blur/running_sum_blur.h"

#include "app/imaging/copy_threads.h"
#include "app/imaging/scoped_lock.h"
#include "blur/running_sum_pixels.h"
#include "blur/thread_share.h"

namespace blur {

std::unique_ptr<Gdiplus::TGPBitmap> RunningSumBlur(const Gdiplus::TGPBitmap& source, std::int32_t a,
                                                   std::int32_t b, int threads, AlphaMode alpha) {
  // The copy takes about half as long as the blur itself on many threads.
  const Gdiplus::TScopedCopyThreads copyThreads(threads);
  // The copy comes first, so that every way out below hands back a copy. A source holding no
  // image gives a copy holding none, which then fails to lock.
  std::unique_ptr<Gdiplus::TGPBitmap> copy = source.Clone();
  if (a <= 0) return copy;

  Gdiplus::TScopedLock lock(copy.get(), Gdiplus::LockAccess::ReadWrite);
  if (!lock.Held()) return copy;
  const Gdiplus::BitmapData& pixels = lock.Data();
  RunningSumBlurPixels(pixels, a, b, ThreadsWorthStarting(threads, pixels.Width, pixels.Height),
                       alpha);
  lock.Unlock();
  return copy;
}

}  // namespace blur
