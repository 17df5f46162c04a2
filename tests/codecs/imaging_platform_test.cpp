// The platform object installs the toolkit codec for its lifetime, and bitmaps decode
// through it from a stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/codecs/imaging_platform.h"
#include "app/imaging/gdiplus_startup.h"
#include "app/imaging/gp_image.h"
#include "app/imaging/image_codec.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/support/bmp_builder.h"

namespace {

using Gdiplus::Status;

// A read-only stream over bytes the test keeps.
class BytesStream final : public Gdiplus::IStream {
 public:
  // Keeps a reference, not a copy: the vector must outlive the stream, and must not shrink while
  // it is read.
  explicit BytesStream(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Seek(std::uint64_t position) override {
    // A position equal to the size is allowed and makes the next Read return 0. The comparison is
    // made in 64 bits before the cast narrows the value, and a refused seek leaves the position
    // where it was.
    if (position > bytes_.size()) return false;
    position_ = static_cast<std::size_t>(position);
    return true;
  }
  std::size_t Read(void* buffer, std::size_t count) override {
    // Seek and Read keep position_ at or below the size, so the subtraction cannot wrap. With 10
    // bytes, position 8 and a count of 4, this copies 2.
    const std::size_t n = std::min(count, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t position_ = 0;
};

TEST(ImagingPlatform, InstallsTheCodecForItsLifetime) {
  // Checked first, because a library already running would make the checks inside the scope prove
  // nothing about this platform object.
  ASSERT_FALSE(Gdiplus::GdiplusIsRunning());
  {
    const Gdiplus::ImagingPlatform platform;
    EXPECT_EQ(platform.StartupStatus(), Status::Ok);
    EXPECT_TRUE(Gdiplus::GdiplusIsRunning());
    EXPECT_NE(Gdiplus::InstalledImageCodec(), nullptr);
  }
  EXPECT_FALSE(Gdiplus::GdiplusIsRunning());
  EXPECT_EQ(Gdiplus::InstalledImageCodec(), nullptr);
}

TEST(ImagingPlatform, BitmapsDecodeFromAStream) {
  // Declared before the bitmap, so it is destroyed after it, and the codec is installed when the
  // bitmap's constructor decodes the stream.
  const Gdiplus::ImagingPlatform platform;
  test_support::Picture picture = test_support::Picture::Filled(4, 3, 0xFF204080);
  // Marks the last column of the last row, so a picture decoded upside down or mirrored fails the
  // checks below.
  picture.Set(3, 2, 0xFFFFFFFF);
  const std::vector<std::uint8_t> file = test_support::BuildBmp(picture, {.bitCount = 8}).bytes;
  BytesStream stream(file);

  Gdiplus::TGPBitmap bitmap(&stream);

  ASSERT_EQ(bitmap.GetWidth(), 4u);
  ASSERT_EQ(bitmap.GetHeight(), 3u);
  Gdiplus::BitmapData data;
  ASSERT_EQ(bitmap.LockBits(Gdiplus::MakeRect(0, 0, 4, 3), Gdiplus::ImageLockModeRead,
                            Gdiplus::PixelFormat32bppARGB, &data),
            Status::Ok);
  // Rows are Stride bytes apart, so row 2 of rows 0 to 2 starts two strides after Scan0. Each
  // pixel is stored blue, green, red, alpha: 0xFF204080 reads as 80 40 20 FF, and the marked pixel
  // 3 starts at byte 3 * 4 = 12.
  const auto* bottomRow = static_cast<const std::uint8_t*>(data.Scan0) + 2 * data.Stride;
  EXPECT_EQ(std::vector<std::uint8_t>(bottomRow, bottomRow + 4),
            (std::vector<std::uint8_t>{0x80, 0x40, 0x20, 0xFF}));
  EXPECT_EQ(std::vector<std::uint8_t>(bottomRow + 12, bottomRow + 16),
            (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(bitmap.UnlockBits(&data), Status::Ok);
}

TEST(ImagingPlatform, AMalformedStreamGivesAnEmptyBitmapWithTheReason) {
  const Gdiplus::ImagingPlatform platform;
  test_support::BmpFile file =
      test_support::BuildBmp(test_support::Picture::Filled(4, 3, 0xFF000000), {});
  // One byte short is the smallest cut: the headers stay whole and only the pixel data is
  // incomplete.
  file.Truncate(file.Size() - 1);
  BytesStream stream(file.bytes);

  const Gdiplus::TGPBitmap bitmap(&stream);

  // Read before anything else fails on the empty bitmap and records a reason of its own.
  EXPECT_NE(bitmap.GetLastStatusText().find("pixel data runs past the end"), std::string::npos)
      << bitmap.GetLastStatusText();
  EXPECT_EQ(bitmap.GetLastStatus(), Status::InvalidParameter);
  EXPECT_EQ(bitmap.GetWidth(), 0u);
  EXPECT_EQ(bitmap.GetHeight(), 0u);
}

TEST(SampleImage, DecodesAt280By167) {
  // Binary mode keeps the bytes as they are on platforms that translate line ends, and the stream
  // buffer iterators below do not skip whitespace as formatted reading would.
  std::ifstream in(BLUR_SAMPLE_IMAGE, std::ios::binary);
  ASSERT_TRUE(in) << BLUR_SAMPLE_IMAGE;
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>()};

  const codec_test::Decoded decoded = codec_test::Decode(file);

  ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
  EXPECT_EQ(decoded.image.Width(), 280);
  EXPECT_EQ(decoded.image.Height(), 167);
  EXPECT_EQ(decoded.image.Format(), Gdiplus::PixelFormat24bppRGB);   // as its rows are stored
  EXPECT_EQ(codec_test::PixelAt(decoded.image, 0, 0), 0xFFFFFFFFu);  // flattened on white
}

}  // namespace
