// The decoded-size limit: headers claiming more than kMaxImagePixels fail before any pixel
// is read, and images far above the toolkit reader's own default limit still decode.

#include <gtest/gtest.h>

#include <utility>

#include "tests/codecs/codec_test_support.h"
#include "tests/support/bmp_builder.h"

namespace {

using Gdiplus::Status;

// 16384 x 8192 is exactly the limit; one row more is past it.
constexpr std::int32_t kWidth = 16384;
constexpr std::int32_t kRowsPastTheLimit =
    static_cast<std::int32_t>(Gdiplus::kMaxImagePixels / kWidth) + 1;

TEST(SizeLimit, HeadersPastTheLimitFailWithValueOverflow) {
  // Both files are tiny. ValueOverflow comes only from the header check: had the reader
  // been started, it would have allocated the image and then failed for the missing data.
  test_support::BmpFile rle =
      test_support::BuildBmp(test_support::Picture::Filled(2, 2, 0xFF000000),
                             {.bitCount = 8, .compression = test_support::BmpCompression::Rle8});
  rle.SetWidth(kWidth);
  rle.SetHeight(kRowsPastTheLimit);
  const std::vector<std::uint8_t> png = codec_test::PngClaiming(kWidth, kRowsPastTheLimit);

  for (const std::vector<std::uint8_t>& file : {rle.bytes, png}) {
    const codec_test::Decoded decoded = codec_test::Decode(file);
    EXPECT_EQ(decoded.status, Status::ValueOverflow);
    EXPECT_TRUE(decoded.image.Empty());
    EXPECT_NE(decoded.reason.find("larger than the limit"), std::string::npos) << decoded.reason;
  }
}

// The limit itself is allowed: headers of exactly 16384 x 8192 pass the size check and the
// files fail only later, for their missing pixel data. Neither decoder touches the image.
TEST(SizeLimit, HeadersAtTheLimitPassTheCheck) {
  test_support::BmpFile bmp =
      test_support::BuildBmp(test_support::Picture::Filled(2, 2, 0xFF000000), {.bitCount = 8});
  bmp.SetWidth(kWidth);
  bmp.SetHeight(kRowsPastTheLimit - 1);
  const std::vector<std::uint8_t> png = codec_test::PngClaiming(kWidth, kRowsPastTheLimit - 1);

  for (const std::vector<std::uint8_t>& file : {bmp.bytes, png}) {
    const codec_test::Decoded decoded = codec_test::Decode(file);
    EXPECT_EQ(decoded.status, Status::InvalidParameter);
    EXPECT_TRUE(decoded.image.Empty());
    EXPECT_EQ(decoded.reason.find("larger than the limit"), std::string::npos) << decoded.reason;
  }
}

// A PNG side may be as long as PNG readers open, 1,000,000 pixels (one more is refused, see
// malformed_test.cpp): the files this program's own encoder writes at that width read back.
TEST(SizeLimit, PngSidesUpToTheReadersLimitDecode) {
  for (const auto& [width, height] : {std::pair{1'000'000, 1}, std::pair{1, 1'000'000}}) {
    const codec_test::Decoded decoded = codec_test::Decode(codec_test::BlackPng(width, height));
    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    EXPECT_EQ(decoded.image.Width(), width);
    EXPECT_EQ(decoded.image.Height(), height);
  }
}

// 6000 x 6000 RGB is 144 MB in the reader's 32-bit format, past its 128 MB default.
TEST(SizeLimit, ImagesPastTheReaderDefaultLimitDecode) {
  const codec_test::Decoded decoded = codec_test::Decode(codec_test::BlackPng(6000, 6000));

  ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
  EXPECT_EQ(decoded.image.Width(), 6000);
  EXPECT_EQ(decoded.image.Height(), 6000);
  EXPECT_EQ(codec_test::PixelAt(decoded.image, 5999, 5999), 0xFF000000u);
}

}  // namespace
