// Bitmap construction, objects that hold nothing, statuses, decoding through the codec seam,
// and clones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/imaging/gdiplus_startup.h"
#include "app/imaging/gp_graphics.h"
#include "app/imaging/image_codec.h"
#include "tests/imaging/test_bitmaps.h"

namespace {

using namespace Gdiplus;
using imaging_test::Bgra;
using imaging_test::Distinct;
using imaging_test::MakeBitmap;
using imaging_test::ReadPixel;

// Exercises TGPBitmap from outside, through locking, cloning, drawing, saving and its status
// calls, and checks results by reading locked bytes or single pixels. The loops over these formats
// matter because a lock in the bitmap's own format works on its memory, while a lock in another
// format works on a converted copy. Decoding is tested without real image files: MemoryStream
// supplies bytes, FakeCodec turns their count into a pixel, and the Decoding fixture owns the
// codec and the platform token. Both of those are process-wide settings, so the fixture undoes
// them after each test.
constexpr PixelFormat kFormats[] = {PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppARGB};

TEST(NewBitmap, HasItsSizeAndFormatAndEveryByteZero) {
  for (const PixelFormat format : kFormats) {
    SCOPED_TRACE(format);
    TGPBitmap bitmap(3, 2, format);
    EXPECT_EQ(bitmap.GetLastStatus(), Status::Ok);
    EXPECT_EQ(bitmap.GetWidth(), 3u);
    EXPECT_EQ(bitmap.GetHeight(), 2u);
    EXPECT_EQ(bitmap.GetPixelFormat(), format);
    BitmapData data;
    // Locking in the bitmap's own format avoids a conversion, so the bytes compared are the stored
    // ones.
    ASSERT_EQ(bitmap.LockBits(MakeRect(0, 0, 3, 2), ImageLockModeRead, format, &data), Status::Ok);
    // The padding at the end of each row counts as well: nothing in the buffer is undefined.
    const auto* bytes = static_cast<const std::uint8_t*>(data.Scan0);
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(data.Stride) * 2, 0);
    EXPECT_EQ(std::memcmp(bytes, zeros.data(), zeros.size()), 0);
    bitmap.UnlockBits(&data);
  }
}

// Past 32 MiB pixel memory is allocated another way. A size that is no whole number of
// pages puts the end of the buffer inside a page: new, every byte of it is zero, and a clone
// repeats every byte.
TEST(LargeBitmap, StartsZeroedAndClonesEveryByte) {
  // 4001 pixels of 3 bytes make 12,003 bytes a row, and 3000 rows at least 36,009,000 bytes, past
  // the 33,554,432 of 32 MiB.
  constexpr int kWidth = 4001;
  constexpr int kHeight = 3000;
  TGPBitmap bitmap(kWidth, kHeight, PixelFormat24bppRGB);
  ASSERT_EQ(bitmap.GetLastStatus(), Status::Ok);
  BitmapData data;
  ASSERT_EQ(bitmap.LockBits(MakeRect(0, 0, kWidth, kHeight), ImageLockModeRead | ImageLockModeWrite,
                            PixelFormat24bppRGB, &data),
            Status::Ok);
  auto* bytes = static_cast<std::uint8_t*>(data.Scan0);
  const auto size = static_cast<std::size_t>(data.Stride) * kHeight;
  const std::vector<std::uint8_t> zeros(size, 0);
  EXPECT_EQ(std::memcmp(bytes, zeros.data(), size), 0);
  // i * 7 alone repeats every 256 bytes, which would make all 4096-byte pages alike. The slow term
  // sets them apart: byte 0 is 0 and byte 4096 is 1, so a page copied to the wrong place shows.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
  // Taken while the lock is still held, so the clone must include bytes written through the lock.
  const auto clone = bitmap.Clone();
  ASSERT_NE(clone, nullptr);
  BitmapData copied;
  ASSERT_EQ(clone->LockBits(MakeRect(0, 0, kWidth, kHeight), ImageLockModeRead, PixelFormat24bppRGB,
                            &copied),
            Status::Ok);
  // Equal strides let one memcmp cover both buffers, padding included.
  ASSERT_EQ(copied.Stride, data.Stride);
  EXPECT_EQ(std::memcmp(copied.Scan0, bytes, size), 0);
  ASSERT_EQ(clone->UnlockBits(&copied), Status::Ok);
  ASSERT_EQ(bitmap.UnlockBits(&data), Status::Ok);
}

// One refused construction: the arguments, and the status the first GetLastStatus must report.
struct EmptyCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  PixelFormat format;
  Status status;
};

TEST(EmptyBitmap, FailedConstructionHoldsNothingAndEveryOperationFails) {
  // 2^14 x 2^14 is 2^28 pixels, which still fits 32 bits, so that case meets the limit itself. The
  // largest sizes multiply to almost 2^62, which a 32-bit product would wrap into some smaller
  // number.
  const EmptyCase cases[] = {
      {"zero width", 0, 4, PixelFormat32bppARGB, Status::InvalidParameter},
      {"zero height", 4, 0, PixelFormat24bppRGB, Status::InvalidParameter},
      {"negative width", -1, 4, PixelFormat32bppARGB, Status::InvalidParameter},
      {"undefined format", 4, 4, PixelFormatUndefined, Status::InvalidParameter},
      {"unknown format", 4, 4, 0x30803, Status::InvalidParameter},
      {"past the pixel limit", 1 << 14, 1 << 14, PixelFormat32bppARGB, Status::ValueOverflow},
      {"largest sizes", std::numeric_limits<std::int32_t>::max(),
       std::numeric_limits<std::int32_t>::max(), PixelFormat32bppARGB, Status::ValueOverflow},
  };
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGPBitmap bitmap(c.width, c.height, c.format);
    EXPECT_EQ(bitmap.GetLastStatus(), c.status);
    EXPECT_EQ(bitmap.GetWidth(), 0u);
    EXPECT_EQ(bitmap.GetHeight(), 0u);
    EXPECT_EQ(bitmap.GetPixelFormat(), PixelFormatUndefined);
    // The first read has already reset the status, so this InvalidParameter comes from the size
    // and format getters, which count as failed operations on an empty bitmap. It shows best in
    // the cases that began with ValueOverflow.
    EXPECT_EQ(bitmap.GetLastStatus(), Status::InvalidParameter);

    BitmapData data;
    EXPECT_EQ(bitmap.LockBits(MakeRect(0, 0, 1, 1), ImageLockModeRead, PixelFormat32bppARGB, &data),
              Status::InvalidParameter);
    EXPECT_EQ(data.Scan0, nullptr);
    // An empty bitmap answers InvalidParameter here, where a real one that is not locked answers
    // WrongState.
    EXPECT_EQ(bitmap.UnlockBits(&data), Status::InvalidParameter);
    std::vector<std::uint8_t> png;
    EXPECT_EQ(bitmap.SaveAsPng(png), Status::InvalidParameter);
    EXPECT_TRUE(png.empty());

    const auto clone = bitmap.Clone();
    // Cloning an empty bitmap yields an empty object rather than null, so callers can use the
    // result without a null check.
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetWidth(), 0u);
    EXPECT_EQ(bitmap.GetLastStatus(), Status::InvalidParameter);

    // The empty bitmap is tried as the target and then as the source; in the second case the real
    // target must stay all zero.
    TGPGraphics onEmpty(&bitmap);
    const auto source = MakeBitmap(1, 1, PixelFormat32bppARGB, Distinct);
    EXPECT_EQ(onEmpty.DrawImage(source.get(), 0, 0), Status::InvalidParameter);
    TGPBitmap target(2, 2, PixelFormat32bppARGB);
    TGPGraphics onTarget(&target);
    EXPECT_EQ(onTarget.DrawImage(&bitmap, 0, 0), Status::InvalidParameter);
    EXPECT_EQ(ReadPixel(target, 0, 0), Bgra{});
  }
}

TEST(EmptyBitmap, FromAnEmptyBufferHoldsNothing) {
  // Braces are needed: with parentheses the line would declare a function instead of a bitmap.
  TGPBitmap bitmap{PixelBuffer()};
  EXPECT_EQ(bitmap.GetLastStatus(), Status::InvalidParameter);
  EXPECT_EQ(bitmap.GetWidth(), 0u);
}

TEST(LastStatus, KeepsTheLastFailureThroughSuccessesAndResetsWhenRead) {
  TGPBitmap bitmap(2, 2, PixelFormat32bppARGB);
  BitmapData data;
  // A 3 x 3 rectangle does not fit the 2 x 2 bitmap. The unlock after it fails too, since no lock
  // was taken, and its WrongState replaces the InvalidParameter.
  EXPECT_EQ(bitmap.LockBits(MakeRect(0, 0, 3, 3), ImageLockModeRead, PixelFormat32bppARGB, &data),
            Status::InvalidParameter);
  EXPECT_EQ(bitmap.UnlockBits(&data), Status::WrongState);
  ASSERT_EQ(bitmap.LockBits(MakeRect(0, 0, 2, 2), ImageLockModeRead, PixelFormat32bppARGB, &data),
            Status::Ok);
  ASSERT_EQ(bitmap.UnlockBits(&data), Status::Ok);
  // The successful lock and unlock in between did not clear the failure; this read does, so the
  // next one gives Ok.
  EXPECT_EQ(bitmap.GetLastStatus(), Status::WrongState);
  EXPECT_EQ(bitmap.GetLastStatus(), Status::Ok);
}

// ---- decoding through the installed codec ----

// A stream over bytes in memory that can misbehave the ways real streams do.
class MemoryStream : public IStream {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t Size() const override { return bytes_.size() + claimedExtra; }
  bool Seek(std::uint64_t position) override {
    // The end itself is a valid position. Refusing anything past it keeps position_ within the
    // bytes, which the subtraction in Read relies on.
    if (position > bytes_.size()) return false;
    position_ = static_cast<std::size_t>(position);
    return true;
  }
  std::size_t Read(void* buffer, std::size_t count) override {
    // The smallest of what was asked for, what is left and the chunk limit. At the end this is 0,
    // the sign that nothing more will come. With a chunk of 10, 77 bytes arrive as seven reads of
    // 10 and one of 7.
    const std::size_t n = std::min({count, bytes_.size() - position_, chunk});
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }

  std::size_t chunk = std::numeric_limits<std::size_t>::max();  // most bytes one Read hands out
  std::uint64_t claimedExtra = 0;  // bytes that Size promises but Read never delivers

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Decodes any input to a 1 x 1 ARGB bitmap whose blue byte is the input's length, and
// refuses input that starts with 0xFF; enough to see what the bitmap handed over.
class FakeCodec : public ImageCodec {
 public:
  Status Decode(std::span<const std::uint8_t> encoded, PixelBuffer& image,
                std::string& reason) const override {
    if (!encoded.empty() && encoded[0] == 0xFF) {
      reason = "refused";
      return Status::UnknownImageFormat;
    }
    const Status status =
        PixelBuffer::Allocate(1, 1, PixelFormat32bppARGB, PixelBuffer::Fill::Zeroed, image);
    // The first byte of a pixel is blue. It holds only the low 8 bits of the length, so inputs
    // have to stay under 256 bytes to be told apart.
    image.Row(0)[0] = static_cast<std::uint8_t>(encoded.size());
    return status;
  }
  Status EncodePng(const PixelBuffer&, const Gdiplus::EncodeProgress&,
                   std::vector<std::uint8_t>& encoded, std::string&) const override {
    // The pixels are ignored; four bytes are enough for a test to see that saving reached the
    // codec.
    encoded = {0x89, 'P', 'N', 'G'};
    return Status::Ok;
  }
};

// Fixture for tests that need the process-wide codec and platform. Neither is set up on its own: a
// test calls Start and installs codec_ itself, so that it can also leave one of them out.
class Decoding : public ::testing::Test {
 protected:
  void TearDown() override {
    // The installed pointer leads into this fixture, which is destroyed after the test, so it has
    // to be withdrawn here.
    InstallImageCodec(nullptr);
    // A token of 0 means that Start was not called and there is nothing to shut down.
    if (token_ != 0) GdiplusShutdown(token_);
  }
  void Start() {
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token_, &input), Status::Ok);
  }

  std::uintptr_t token_ = 0;
  FakeCodec codec_;
};

TEST_F(Decoding, NeedsTheRunningPlatformAndACodec) {
  MemoryStream stream({1, 2, 3});
  {
    // A codec without the platform first, then the platform without a codec: each lack alone must
    // give GdiplusNotInitialized.
    InstallImageCodec(&codec_);
    TGPBitmap notStarted(&stream);
    EXPECT_EQ(notStarted.GetLastStatus(), Status::GdiplusNotInitialized);
    EXPECT_EQ(notStarted.GetWidth(), 0u);
    InstallImageCodec(nullptr);
  }
  Start();
  TGPBitmap noCodec(&stream);
  EXPECT_EQ(noCodec.GetLastStatus(), Status::GdiplusNotInitialized);
  EXPECT_EQ(noCodec.GetWidth(), 0u);
  std::vector<std::uint8_t> png;
  EXPECT_EQ(MakeBitmap(1, 1, PixelFormat32bppARGB, Distinct)->SaveAsPng(png),
            Status::GdiplusNotInitialized);
}

TEST_F(Decoding, ReadsTheWholeStreamFromItsStartInAnyChunks) {
  Start();
  InstallImageCodec(&codec_);
  MemoryStream stream(std::vector<std::uint8_t>(77, 1));
  // Leaves the stream in the middle. A bitmap that read on from there would get 27 bytes, and the
  // blue byte checked below would be 27 instead of 77.
  ASSERT_TRUE(stream.Seek(50));
  stream.chunk = 10;
  TGPBitmap bitmap(&stream);
  ASSERT_EQ(bitmap.GetLastStatus(), Status::Ok);
  EXPECT_EQ(ReadPixel(bitmap, 0, 0).b, 77);

  std::vector<std::uint8_t> png;
  EXPECT_EQ(bitmap.SaveAsPng(png), Status::Ok);
  EXPECT_EQ(png.size(), 4u);
}

TEST_F(Decoding, FailuresHoldNothingAndKeepTheirReason) {
  Start();
  InstallImageCodec(&codec_);

  TGPBitmap nullStream(nullptr);
  EXPECT_EQ(nullStream.GetLastStatus(), Status::InvalidParameter);

  MemoryStream refused({0xFF, 0});
  TGPBitmap decodeFailed(&refused);
  EXPECT_EQ(decodeFailed.GetLastStatus(), Status::UnknownImageFormat);
  // Reading the status resets it, but the codec's reason must still be available afterwards.
  EXPECT_EQ(decodeFailed.GetLastStatusText(), "refused");
  EXPECT_EQ(decodeFailed.GetWidth(), 0u);

  MemoryStream truncated({1, 2, 3});
  // Size now says 8 while only 3 bytes exist, so Read returns 0 before the promise is met. The
  // bitmap must stop there and fail rather than wait for more or decode the part it has.
  truncated.claimedExtra = 5;
  TGPBitmap shortRead(&truncated);
  EXPECT_NE(shortRead.GetLastStatus(), Status::Ok);
  EXPECT_FALSE(shortRead.GetLastStatusText().empty());
  EXPECT_EQ(shortRead.GetWidth(), 0u);
}

// ---- clones ----

TEST(Clone, IsAnIndependentCopyInTheSameFormat) {
  for (const PixelFormat format : kFormats) {
    SCOPED_TRACE(format);
    const auto original = MakeBitmap(3, 2, format, imaging_test::DistinctWithAlpha(77));
    const auto clone = original->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetPixelFormat(), format);
    EXPECT_EQ(clone->GetWidth(), 3u);
    EXPECT_EQ(clone->GetHeight(), 2u);
    // (2, 1) is the last pixel of the 3 x 2 image, so a copy or a painting that stops early is
    // noticed.
    const Bgra before = ReadPixel(*original, 2, 1);
    EXPECT_EQ(ReadPixel(*clone, 2, 1), before);

    // Painting over the clone leaves the original alone.
    const Bgra paint{1, 2, 3, 255};
    // The paint is opaque, so the same value is expected back in all three formats, including
    // those without alpha.
    const auto painter = imaging_test::MakeUniform(3, 2, PixelFormat32bppRGB, paint);
    EXPECT_EQ(TGPGraphics(clone.get()).DrawImage(painter.get(), 0, 0), Status::Ok);
    EXPECT_EQ(ReadPixel(*clone, 2, 1), paint);
    EXPECT_EQ(ReadPixel(*original, 2, 1), before);
  }
}

TEST(Clone, WhileLockedInTheOwnFormatSeesTheBytesWrittenSoFar) {
  const auto bitmap = MakeBitmap(2, 2, PixelFormat32bppARGB, Distinct);
  BitmapData data;
  ASSERT_EQ(bitmap->LockBits(MakeRect(0, 0, 2, 2), ImageLockModeRead | ImageLockModeWrite,
                             PixelFormat32bppARGB, &data),
            Status::Ok);
  static_cast<std::uint8_t*>(data.Scan0)[data.Stride + 4] = 222;  // blue of (1, 1)
  // Cloned before the unlock: in the own format a write lands in the bitmap's memory at once, with
  // nothing left to copy back.
  const auto clone = bitmap->Clone();
  ASSERT_EQ(bitmap->UnlockBits(&data), Status::Ok);
  EXPECT_EQ(ReadPixel(*clone, 1, 1).b, 222);
}

TEST(Clone, WhileLockedWithConversionCopiesTheUnconvertedPixels) {
  const auto bitmap = MakeBitmap(2, 2, PixelFormat24bppRGB, Distinct);
  BitmapData data;
  ASSERT_EQ(bitmap->LockBits(MakeRect(0, 0, 2, 2), ImageLockModeRead | ImageLockModeWrite,
                             PixelFormat32bppARGB, &data),
            Status::Ok);
  // This lock asks for another format, so Scan0 points to a converted copy, and the write reaches
  // the bitmap only when UnlockBits converts it back.
  static_cast<std::uint8_t*>(data.Scan0)[0] = 222;
  const auto clone = bitmap->Clone();
  ASSERT_EQ(bitmap->UnlockBits(&data), Status::Ok);
  EXPECT_EQ(clone->GetPixelFormat(), PixelFormat24bppRGB);
  // The clone was made before that and keeps the old pixel, while the bitmap itself shows 222
  // after the unlock.
  EXPECT_EQ(ReadPixel(*clone, 0, 0), Distinct(0, 0));
  EXPECT_EQ(ReadPixel(*bitmap, 0, 0).b, 222);
}

}  // namespace
