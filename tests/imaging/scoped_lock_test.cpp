// The scoped lock: the whole bitmap in the asked format, written back only when it was taken
// for writing, and undone once, by whichever way out comes first; a failed lock undoes nothing.

#include <gtest/gtest.h>

#include "app/imaging/scoped_lock.h"
#include "tests/imaging/test_bitmaps.h"

namespace {

using namespace Gdiplus;
using imaging_test::Bgra;
using imaging_test::ReadPixel;

TEST(ScopedLock, CoversTheWholeBitmapAndWritesBackOnlyForWriting) {
  struct Case {
    LockAccess access;
    bool writtenBack;
  };
  for (const Case c : {Case{LockAccess::Read, false}, Case{LockAccess::ReadWrite, true}}) {
    SCOPED_TRACE(c.writtenBack);
    // A 24-bit bitmap locked as 32-bit ARGB: a converted copy, so writing back is visible.
    auto bitmap = imaging_test::MakeBitmap(3, 2, PixelFormat24bppRGB, imaging_test::Distinct);
    const Bgra before = ReadPixel(*bitmap, 2, 1);
    const Bgra written{1, 2, 3, 255};
    {
      TScopedLock lock(bitmap.get(), c.access);
      ASSERT_TRUE(lock.Held());
      EXPECT_EQ(lock.LockStatus(), Status::Ok);
      EXPECT_EQ(lock.Data().Width, 3U);
      EXPECT_EQ(lock.Data().Height, 2U);
      EXPECT_EQ(lock.Data().PixelFormat, PixelFormat32bppARGB);
      const BitmapData& data = lock.Data();
      imaging_test::Store(static_cast<std::uint8_t*>(data.Scan0) + data.Stride + 2 * 4,
                          PixelFormat32bppARGB, written);
    }
    EXPECT_EQ(ReadPixel(*bitmap, 2, 1), c.writtenBack ? written : before);
  }
}

TEST(ScopedLock, EndsOnceAndLeavesTheBitmapFreeToLockAgain) {
  TGPBitmap bitmap(4, 3, PixelFormat32bppARGB);
  TScopedLock lock(&bitmap, LockAccess::ReadWrite, PixelFormat24bppRGB);
  ASSERT_TRUE(lock.Held());
  EXPECT_EQ(lock.Unlock(), Status::Ok);
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(lock.Unlock(), Status::Ok);
  const TScopedLock again(&bitmap, LockAccess::Read);
  EXPECT_TRUE(again.Held());
}

TEST(ScopedLock, AFailedLockReportsWhyAndUndoesNobodyElsesLock) {
  const TScopedLock none(nullptr, LockAccess::Read);
  EXPECT_FALSE(none.Held());

  TGPBitmap empty(0, 0, PixelFormat32bppARGB);
  const TScopedLock nothing(&empty, LockAccess::Read);
  EXPECT_FALSE(nothing.Held());
  EXPECT_EQ(nothing.LockStatus(), Status::InvalidParameter);

  TGPBitmap bitmap(2, 2, PixelFormat32bppARGB);
  TScopedLock first(&bitmap, LockAccess::ReadWrite);
  ASSERT_TRUE(first.Held());
  {
    TScopedLock second(&bitmap, LockAccess::Read);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.LockStatus(), Status::WrongState);
    EXPECT_EQ(second.Unlock(), Status::Ok);
  }
  // Still the first lock's: ending it works, and only once.
  EXPECT_EQ(first.Unlock(), Status::Ok);
  BitmapData stale = first.Data();
  EXPECT_EQ(bitmap.UnlockBits(&stale), Status::WrongState);
}

}  // namespace
