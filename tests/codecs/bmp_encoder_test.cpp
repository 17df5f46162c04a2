// The BMP encoder: 24-bit rows, padded to 4 bytes, for an image whose every pixel is opaque,
// else 32-bit pixels with an alpha mask; read back the same by this program's decoder and by
// the toolkit's reader.

#include "app/codecs/bmp_encoder.h"

#include <gtest/gtest.h>

#include <QImage>

#include "tests/codecs/codec_test_support.h"

namespace {

using Gdiplus::PixelBuffer;
using Gdiplus::PixelFormat;
using Gdiplus::Status;

// 5 x 3, so that 24-bit rows carry one byte of padding, with a pixel of its own in each
// corner; `alpha` is the alpha of pixel (1, 1), the others are opaque.
PixelBuffer MakeImage(PixelFormat format, std::uint8_t alpha) {
  PixelBuffer image;
  EXPECT_EQ(PixelBuffer::Allocate(5, 3, format, PixelBuffer::Fill::Zeroed, image), Status::Ok);
  const std::int32_t step = Gdiplus::GetPixelFormatSize(format) / 8;
  for (std::int32_t y = 0; y < 3; ++y) {
    for (std::int32_t x = 0; x < 5; ++x) {
      std::uint8_t* pixel = image.Row(y) + x * step;
      pixel[0] = static_cast<std::uint8_t>(40 * x + 1);
      pixel[1] = static_cast<std::uint8_t>(70 * y + 2);
      pixel[2] = static_cast<std::uint8_t>(x * y + 3);
      if (step == 4) pixel[3] = x == 1 && y == 1 ? alpha : 0xFF;
    }
  }
  return image;
}

TEST(BmpEncoder, WritesPixelsThatReadersGetBackInTheFormItPicks) {
  const struct {
    const char* name;
    PixelFormat format;
    std::uint8_t alpha;
    int bitCount;
  } cases[] = {
      {"24-bit", Gdiplus::PixelFormat24bppRGB, 0xFF, 24},
      {"32-bit without alpha", Gdiplus::PixelFormat32bppRGB, 0x00, 24},
      {"opaque ARGB", Gdiplus::PixelFormat32bppARGB, 0xFF, 24},
      {"one pixel almost opaque", Gdiplus::PixelFormat32bppARGB, 0xFE, 32},
      {"one pixel transparent", Gdiplus::PixelFormat32bppARGB, 0x00, 32},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const PixelBuffer image = MakeImage(row.format, row.alpha);
    std::vector<std::uint8_t> bmp;
    std::string reason;
    ASSERT_EQ(Gdiplus::EncodeBmp(image, bmp, reason), Status::Ok) << reason;
    ASSERT_GT(bmp.size(), 28u);
    EXPECT_EQ(bmp[28], row.bitCount);

    const codec_test::Decoded decoded = codec_test::Decode(bmp);
    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    QImage toolkit;
    ASSERT_TRUE(toolkit.loadFromData(bmp.data(), static_cast<int>(bmp.size()), "bmp"));
    toolkit = toolkit.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(decoded.image.Width(), 5);
    ASSERT_EQ(decoded.image.Height(), 3);
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 5; ++x) {
        const std::uint32_t alpha =
            row.format == Gdiplus::PixelFormat32bppARGB && x == 1 && y == 1 ? row.alpha : 0xFF;
        const std::uint32_t expected = alpha << 24 | std::uint32_t(x * y + 3) << 16 |
                                       std::uint32_t(70 * y + 2) << 8 | std::uint32_t(40 * x + 1);
        EXPECT_EQ(codec_test::PixelAt(decoded.image, x, y), expected) << "at " << x << ", " << y;
        EXPECT_EQ(toolkit.pixel(x, y), expected) << "toolkit, at " << x << ", " << y;
      }
    }
  }
}

}  // namespace
