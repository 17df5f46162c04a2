// Locking pixel rectangles: direct access in the bitmap's own format, conversion otherwise,
// write-back only for writing locks, and the lock's state rules.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tests/imaging/test_bitmaps.h"

namespace {

using namespace Gdiplus;
using imaging_test::Bgra;
using imaging_test::BytesOf;
using imaging_test::Distinct;
using imaging_test::DistinctWithAlpha;
using imaging_test::Load;
using imaging_test::MakeBitmap;
using imaging_test::ReadPixel;
using imaging_test::Store;

// Each test builds a small bitmap, locks a rectangle of it, and works on the pixels through the
// record that LockBits fills in. PixelIn turns that record's Scan0, Stride and PixelFormat into
// addresses, while AsSeenIn predicts which alpha survives a change of format. The lock is ended
// with the same record before ReadPixel or a further lock looks at the outcome, since a bitmap
// holds one lock at a time. The tests share constants and helpers but no bitmap, so they can run
// in any order.
constexpr PixelFormat kFormats[] = {PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppARGB};
constexpr std::uint32_t kReadWrite = ImageLockModeRead | ImageLockModeWrite;

// Coordinates count from the locked rectangle's corner, not the bitmap's. Rows are stepped by
// Stride, so padding and pixels beside the rectangle are skipped: with 24-bit pixels and a stride
// of 12, (2, 1) is at 12 + 2 * 3 = 18. An x equal to the width gives the first byte after the
// row's pixels, which the padding test relies on.
std::uint8_t* PixelIn(const BitmapData& data, int x, int y) {
  return static_cast<std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride +
         x * BytesOf(data.PixelFormat);
}

// What a pixel becomes when it is read in another format: the colour stays, alpha survives
// only from a format that has it.
Bgra AsSeenIn(Bgra p, PixelFormat from, PixelFormat to) {
  // One side without alpha is enough to make the pixel opaque: 77 stays 77 only from 32bppARGB to
  // 32bppARGB.
  if (from != PixelFormat32bppARGB || to != PixelFormat32bppARGB) p.a = 255;
  return p;
}

TEST(LockBits, RoundTripsBetweenEveryPairOfFormats) {
  for (const PixelFormat own : kFormats) {
    for (const PixelFormat locked : kFormats) {
      SCOPED_TRACE(testing::Message() << "own " << own << ", locked as " << locked);
      // Alpha 77 is a real alpha in 32bppARGB and rubbish in the unused byte of 32bppRGB.
      const auto bitmap = MakeBitmap(3, 2, own, DistinctWithAlpha(77));
      BitmapData data;
      ASSERT_EQ(bitmap->LockBits(MakeRect(0, 0, 3, 2), kReadWrite, locked, &data), Status::Ok);
      EXPECT_EQ(data.Width, 3u);
      EXPECT_EQ(data.Height, 2u);
      EXPECT_EQ(data.PixelFormat, locked);
      // Rows round up to a multiple of four bytes: 9 bytes of 24-bit pixels become 12, and 12
      // bytes of 32-bit pixels stay 12.
      EXPECT_EQ(data.Stride, (3 * BytesOf(locked) + 3) / 4 * 4);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
          EXPECT_EQ(Load(PixelIn(data, x, y), locked),
                    AsSeenIn(DistinctWithAlpha(77)(x, y), own, locked))
              << "at " << x << ", " << y;
        }
      }

      const Bgra written{1, 2, 3, 128};
      // The last pixel of the last row is written, so a wrong stride or pixel size would put it
      // elsewhere.
      Store(PixelIn(data, 2, 1), locked, written);
      ASSERT_EQ(bitmap->UnlockBits(&data), Status::Ok);
      EXPECT_EQ(data.Scan0, nullptr);
      // The formats are swapped here because the pixel now travels from the locked format to the
      // bitmap's own.
      EXPECT_EQ(ReadPixel(*bitmap, 2, 1), AsSeenIn(written, locked, own));
      // The whole rectangle goes back, so alpha that the locked format lacks comes back opaque.
      const Bgra untouched = AsSeenIn(DistinctWithAlpha(77)(1, 1), own, locked);
      EXPECT_EQ(ReadPixel(*bitmap, 1, 1), AsSeenIn(untouched, locked, own));
    }
  }
}

// The flag writeLands says whether a byte stored through Scan0 is found in the bitmap after
// unlocking, whatever mode the lock asked for.
struct WriteBackCase {
  const char* name;
  PixelFormat own;
  PixelFormat locked;
  std::uint32_t flags;
  bool writeLands;
};

TEST(LockBits, WritesLandDirectlyInTheOwnFormatAndThroughConversionOnlyForWriting) {
  const WriteBackCase cases[] = {
      {"own format, read only", PixelFormat32bppARGB, PixelFormat32bppARGB, ImageLockModeRead,
       true},
      {"own 24-bit format, read only", PixelFormat24bppRGB, PixelFormat24bppRGB, ImageLockModeRead,
       true},
      {"converted, read only", PixelFormat24bppRGB, PixelFormat32bppARGB, ImageLockModeRead, false},
      {"converted, write only", PixelFormat24bppRGB, PixelFormat32bppARGB, ImageLockModeWrite,
       true},
      {"converted, read and write", PixelFormat32bppARGB, PixelFormat24bppRGB, kReadWrite, true},
      {"converted to 32-bit RGB, read only", PixelFormat32bppARGB, PixelFormat32bppRGB,
       ImageLockModeRead, false},
  };
  // A lock in the own format points into the bitmap, so a store lands even under a read-only lock.
  // A converted lock works on separate pixels, which go back only if the write flag is set. The
  // cases expecting no change prove something only while Distinct(1, 1).b differs from 250.
  for (const WriteBackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bitmap = MakeBitmap(2, 2, c.own, Distinct);
    BitmapData data;
    ASSERT_EQ(bitmap->LockBits(MakeRect(0, 0, 2, 2), c.flags, c.locked, &data), Status::Ok);
    *PixelIn(data, 1, 1) = 250;  // blue of (1, 1)
    ASSERT_EQ(bitmap->UnlockBits(&data), Status::Ok);
    EXPECT_EQ(ReadPixel(*bitmap, 1, 1).b, c.writeLands ? 250 : Distinct(1, 1).b);
  }
}

TEST(LockBits, ARectangleStartsAtItsCornerAndOnlyItIsWrittenBack) {
  for (const PixelFormat locked : {PixelFormat24bppRGB, PixelFormat32bppARGB}) {
    SCOPED_TRACE(locked);
    const auto bitmap = MakeBitmap(5, 4, PixelFormat24bppRGB, Distinct);
    BitmapData data;
    ASSERT_EQ(bitmap->LockBits(MakeRect(1, 2, 3, 2), kReadWrite, locked, &data), Status::Ok);
    // In the own format the rows are the bitmap's own: 5 x 3 bytes padded to 16.
    EXPECT_EQ(data.Stride, locked == PixelFormat24bppRGB ? 16 : 12);
    // Locked (0, 0) is bitmap pixel (1, 2), and locked (2, 1) is (1 + 2, 2 + 1) = (3, 3).
    EXPECT_EQ(Load(PixelIn(data, 0, 0), locked), Distinct(1, 2));
    EXPECT_EQ(Load(PixelIn(data, 2, 1), locked), Distinct(3, 3));
    const Bgra black{0, 0, 0, 255};
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) Store(PixelIn(data, x, y), locked, black);
    }
    ASSERT_EQ(bitmap->UnlockBits(&data), Status::Ok);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        // No lower bound on the rows is needed, since the rectangle's two rows, 2 and 3, reach the
        // bitmap's last one.
        const bool inside = x >= 1 && x < 4 && y >= 2;
        EXPECT_EQ(ReadPixel(*bitmap, x, y), inside ? black : Distinct(x, y))
            << "at " << x << ", " << y;
      }
    }
  }
}

// Marks the padding through a direct lock, sends a converted lock's pixels back over the same
// rows, then looks at the padding through a second direct lock.
TEST(LockBits, TwentyFourBitRowsArePaddedAndThePaddingIsNeverWritten) {
  constexpr std::uint8_t kSentinel = 0xA5;
  for (const int width : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(width);
    const auto bitmap = MakeBitmap(width, 2, PixelFormat24bppRGB, Distinct);
    BitmapData own;
    ASSERT_EQ(bitmap->LockBits(MakeRect(0, 0, width, 2), kReadWrite, PixelFormat24bppRGB, &own),
              Status::Ok);
    // Widths 1 to 5 give 1, 2, 3, 0 and 1 bytes of padding, so width 4 covers rows that have none.
    const int padding = own.Stride - 3 * width;
    EXPECT_EQ(own.Stride % 4, 0);
    EXPECT_LT(padding, 4);
    for (int y = 0; y < 2; ++y) {
      for (int i = 0; i < padding; ++i) PixelIn(own, width, y)[i] = kSentinel;
    }
    ASSERT_EQ(bitmap->UnlockBits(&own), Status::Ok);

    BitmapData converted;
    ASSERT_EQ(
        bitmap->LockBits(MakeRect(0, 0, width, 2), kReadWrite, PixelFormat32bppARGB, &converted),
        Status::Ok);
    // Only row 1 is overwritten. Row 0 goes back as it was read, so it must still hold its colours
    // afterwards.
    for (int x = 0; x < width; ++x) Store(PixelIn(converted, x, 1), PixelFormat32bppARGB, {});
    ASSERT_EQ(bitmap->UnlockBits(&converted), Status::Ok);

    ASSERT_EQ(
        bitmap->LockBits(MakeRect(0, 0, width, 2), ImageLockModeRead, PixelFormat24bppRGB, &own),
        Status::Ok);
    for (int y = 0; y < 2; ++y) {
      for (int i = 0; i < padding; ++i) EXPECT_EQ(PixelIn(own, width, y)[i], kSentinel);
    }
    EXPECT_EQ(Load(PixelIn(own, 0, 1), PixelFormat24bppRGB), (Bgra{0, 0, 0, 255}));
    EXPECT_EQ(Load(PixelIn(own, 0, 0), PixelFormat24bppRGB), Distinct(0, 0));
    ASSERT_EQ(bitmap->UnlockBits(&own), Status::Ok);
  }
}

struct BadLockCase {
  const char* name;
  TGPRect rect;
  std::uint32_t flags;
  PixelFormat format;
};

// One bitmap serves every case, so a bad lock that was accepted would also upset the cases after
// it.
TEST(LockBits, RejectsBadArgumentsWithoutEffect) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // Some cases defeat a simple check of the far corner. The negative width ends at 2 - 1 = 1,
  // inside the bitmap, and kMax + kMax wraps to -2 in 32 bits. The edge cases overrun by one: 3 +
  // 2 = 5 against a width of 4, and 1 + 3 = 4 against a height of 3.
  const BadLockCase cases[] = {
      {"negative x", MakeRect(-1, 0, 1, 1), kReadWrite, PixelFormat32bppARGB},
      {"negative y", MakeRect(0, -1, 1, 1), kReadWrite, PixelFormat32bppARGB},
      {"empty width", MakeRect(0, 0, 0, 1), kReadWrite, PixelFormat32bppARGB},
      {"empty height", MakeRect(0, 0, 1, 0), kReadWrite, PixelFormat32bppARGB},
      {"negative width", MakeRect(2, 0, -1, 1), kReadWrite, PixelFormat32bppARGB},
      {"past the right edge", MakeRect(3, 0, 2, 1), kReadWrite, PixelFormat32bppARGB},
      {"past the bottom edge", MakeRect(0, 1, 1, 3), kReadWrite, PixelFormat32bppARGB},
      {"far corner overflows", MakeRect(kMax, kMax, kMax, kMax), kReadWrite, PixelFormat32bppARGB},
      {"undefined format", MakeRect(0, 0, 1, 1), kReadWrite, PixelFormatUndefined},
      {"unknown format", MakeRect(0, 0, 1, 1), kReadWrite, 0x21005},
      {"no mode", MakeRect(0, 0, 1, 1), 0, PixelFormat32bppARGB},
      {"unknown mode bit", MakeRect(0, 0, 1, 1), kReadWrite | 4, PixelFormat32bppARGB},
  };
  TGPBitmap bitmap(4, 3, PixelFormat24bppRGB);
  for (const BadLockCase& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapData data;
    EXPECT_EQ(bitmap.LockBits(c.rect, c.flags, c.format, &data), Status::InvalidParameter);
    EXPECT_EQ(data.Scan0, nullptr);
    EXPECT_EQ(bitmap.GetLastStatus(), Status::InvalidParameter);
    // WrongState here shows that the refused call left no lock behind.
    EXPECT_EQ(bitmap.UnlockBits(&data), Status::WrongState);
  }
  EXPECT_EQ(bitmap.LockBits(MakeRect(0, 0, 1, 1), kReadWrite, PixelFormat32bppARGB, nullptr),
            Status::InvalidParameter);
  // A rectangle that exactly reaches both edges is accepted, and its success shows that the bitmap
  // is still unlocked after all the refusals.
  BitmapData data;
  EXPECT_EQ(bitmap.LockBits(MakeRect(0, 0, 4, 3), kReadWrite, PixelFormat32bppARGB, &data),
            Status::Ok);
  EXPECT_EQ(bitmap.UnlockBits(&data), Status::Ok);
}

// Runs once with a direct lock and once with a converted one, as both must follow the same state
// rules.
TEST(LockBits, OneLockAtATimeAndOnlyItsOwnRecordEndsIt) {
  for (const PixelFormat locked : {PixelFormat24bppRGB, PixelFormat32bppARGB}) {
    SCOPED_TRACE(locked);
    TGPBitmap bitmap(4, 3, PixelFormat24bppRGB);
    TGPBitmap other(4, 3, PixelFormat24bppRGB);
    BitmapData none;
    EXPECT_EQ(bitmap.UnlockBits(&none), Status::WrongState);

    BitmapData data;
    ASSERT_EQ(bitmap.LockBits(MakeRect(0, 0, 4, 3), kReadWrite, locked, &data), Status::Ok);
    BitmapData second;
    // The second rectangle would be valid by itself; it is refused only because a lock is already
    // held.
    EXPECT_EQ(bitmap.LockBits(MakeRect(0, 0, 1, 1), kReadWrite, locked, &second),
              Status::WrongState);
    EXPECT_EQ(second.Scan0, nullptr);

    BitmapData otherData;
    ASSERT_EQ(other.LockBits(MakeRect(0, 0, 4, 3), kReadWrite, locked, &otherData), Status::Ok);
    // Each altered copy differs from the true record in one field. The narrowed and shortened ones
    // keep the right Scan0, so matching the pointer alone would wrongly accept them.
    BitmapData moved = data;
    moved.Scan0 = PixelIn(data, 1, 0);
    BitmapData narrowed = data;
    narrowed.Width = 1;
    BitmapData shortened = data;
    shortened.Height = 1;
    for (BitmapData* wrong : {&otherData, &moved, &narrowed, &shortened}) {
      EXPECT_EQ(bitmap.UnlockBits(wrong), Status::WrongState);
      // A refused unlock must leave the caller's record usable; otherData is still needed to end
      // the other bitmap's lock below.
      EXPECT_NE(wrong->Scan0, nullptr);
    }
    // A null record is a bad argument, not a wrong state, even while a lock is held.
    EXPECT_EQ(bitmap.UnlockBits(nullptr), Status::InvalidParameter);
    EXPECT_EQ(bitmap.GetLastStatus(), Status::InvalidParameter);

    // The lock survived every wrong attempt and ends with its own record, once.
    EXPECT_EQ(bitmap.UnlockBits(&data), Status::Ok);
    EXPECT_EQ(data.Scan0, nullptr);
    EXPECT_EQ(bitmap.UnlockBits(&data), Status::WrongState);
    EXPECT_EQ(other.UnlockBits(&otherData), Status::Ok);
  }
}

}  // namespace
