#include "blur/box_blur.h"

#include "app/imaging/copy_threads.h"
#include "app/imaging/gp_graphics.h"
#include "app/imaging/scoped_lock.h"
#include "blur/thread_share.h"
#include "blur/three_pass_pixels.h"

namespace blur {

std::unique_ptr<Gdiplus::TGPBitmap> BoxBlur(const Gdiplus::TGPBitmap& source, std::int32_t r,
                                            int threads, AlphaMode alpha) {
  using namespace Gdiplus;
  const auto w = static_cast<std::int32_t>(source.GetWidth());
  const auto h = static_cast<std::int32_t>(source.GetHeight());
  // Each image-sized copy below takes about as long as all three passes on many threads.
  const TScopedCopyThreads copyThreads(threads);

  // A source holding no image gives sizes of 0: work then holds nothing, every imaging call
  // below fails without effect and the result holds nothing either.
  auto work = std::make_unique<TGPBitmap>(w, h, PixelFormat32bppARGB);
  auto surface = std::make_unique<TGPGraphics>(work.get());
  surface->DrawImage(&source, MakeRect(0.0F, 0.0F, static_cast<float>(w), static_cast<float>(h)),
                     0.0F, 0.0F, static_cast<float>(w), static_cast<float>(h), Unit::UnitPixel);
  // Weighted mode blurs in working memory of its own: a scratch image would only be zeroed
  // and copied for nothing. Without one, its lock is a failed one and is never asked for.
  const bool straight = alpha != AlphaMode::kWeighted;
  std::unique_ptr<TGPBitmap> scratch = straight ? work->Clone() : nullptr;

  TScopedLock workLock(work.get(), LockAccess::ReadWrite);
  TScopedLock scratchLock(scratch.get(), LockAccess::ReadWrite);
  if (workLock.Held() && (scratchLock.Held() || !straight)) {
    const BitmapData& pixels = workLock.Data();
    const BitmapData noScratch;
    // A radius below 0 runs no pass, as 0 does.
    ThreePassBoxBlurPixels(pixels, straight ? scratchLock.Data() : noScratch, r,
                           ThreadsWorthStarting(threads, pixels.Width, pixels.Height), alpha);
  }
  // Taken while work is still locked: the lock is in work's own format, so it works on work's
  // own pixels and the copy sees every byte the passes wrote.
  std::unique_ptr<TGPBitmap> result = work->Clone();

  workLock.Unlock();
  scratchLock.Unlock();
  scratch.reset();
  work.reset();
  surface.reset();
  return result;
}

}  // namespace blur
