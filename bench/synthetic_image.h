#pragma once
// The candidates' common input: one 32-bit ARGB bitmap of random bytes per size, built on
// first use from a fixed seed and kept for the whole run, so every candidate and every
// repetition reads the very same pixels.

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/gp_image.h"
#include "app/imaging/scoped_lock.h"
#include "bench/bench_cases.h"

namespace bench {

// Throws std::runtime_error when the bitmap cannot be made.
Gdiplus::TGPBitmap& SyntheticImage(ImageSize size);

// Holds a whole-image read lock in 32-bit ARGB for as long as it lives, for the candidates
// that work on raw bytes. Throws std::runtime_error when the lock fails.
class ReadLock : public Gdiplus::TScopedLock {
 public:
  explicit ReadLock(Gdiplus::TGPBitmap& bitmap);
};

}  // namespace bench
