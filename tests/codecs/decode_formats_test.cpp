// PNG, JPEG and GIF decoding, and PNG encoding, through the toolkit codec.

#include <gtest/gtest.h>

#include "app/codecs/file_format_codec.h"
#include "tests/codecs/codec_test_support.h"

namespace {

using codec_test::Decode;
using codec_test::PixelAt;

// Lays the pixels out row by row and derives the height from their count, so the count must be a
// multiple of the width: six pixels at width 3 give height 2, and the fifth (i = 4) lands at x =
// 1, y = 1. A leftover pixel would fall on a row below the image. The values are colours only for
// 32-bit formats like those passed here; for an indexed format setPixel takes palette indices
// instead.
QImage ImageOf(QImage::Format format, std::int32_t width, std::initializer_list<QRgb> pixels) {
  const auto height = static_cast<std::int32_t>(pixels.size()) / width;
  QImage image(width, height, format);
  std::int32_t i = 0;
  for (QRgb pixel : pixels) {
    image.setPixel(i % width, i / width, pixel);
    ++i;
  }
  return image;
}

// Accepts either layout, so the tests using it require that no alpha is kept but not how many
// bytes a pixel takes. PixelAt reads both with alpha 0xFF.
bool IsOpaqueFormat(Gdiplus::PixelFormat format) {
  return format == Gdiplus::PixelFormat24bppRGB || format == Gdiplus::PixelFormat32bppRGB;
}

TEST(DecodeFormats, PngWithAlphaDecodesToArgbExactly) {
  // Translucent and fully transparent pixels keep their colour: nothing is premultiplied.
  const QImage source =
      ImageOf(QImage::Format_ARGB32, 2, {0x80FF0000, 0x00123456, 0xFF00C000, 0x40848484});
  const codec_test::Decoded decoded = Decode(codec_test::Encode(source, "png"));

  ASSERT_EQ(decoded.status, Gdiplus::Status::Ok) << decoded.reason;
  EXPECT_EQ(decoded.image.Format(), Gdiplus::PixelFormat32bppARGB);
  // Exact equality is what exposes premultiplying. 0x40848484 stored premultiplied would hold 132
  // * 64 / 255, about 33, and come back as 131 instead of 132; 0x00123456 would lose its colour
  // altogether.
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 2; ++x)
      EXPECT_EQ(PixelAt(decoded.image, x, y), source.pixel(x, y));
  }
}

TEST(DecodeFormats, OpaquePngDecodesToAnOpaqueFormat) {
  const QImage source = ImageOf(QImage::Format_RGB32, 3, {0xFFFF0000, 0xFF00C000, 0xFF0000FF});
  const codec_test::Decoded decoded = Decode(codec_test::Encode(source, "png"));

  ASSERT_EQ(decoded.status, Gdiplus::Status::Ok) << decoded.reason;
  EXPECT_TRUE(IsOpaqueFormat(decoded.image.Format()));
  // The whole 32-bit value can be compared because pixel() on an RGB32 image and PixelAt on an
  // opaque format both report alpha 0xFF.
  for (std::int32_t x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(decoded.image, x, 0), source.pixel(x, 0));
}

// Offset 25 of a PNG file: the colour type in the IHDR chunk; 24 is the bit depth.
constexpr std::size_t kPngBitDepthAt = 24;
// Before it stand 8 signature bytes, 4 of chunk length, 4 of chunk type, 4 of width, 4 of height
// and the bit depth: 8 + 4 + 4 + 4 + 4 + 1 = 25.
constexpr std::size_t kPngColourTypeAt = 25;
constexpr std::uint8_t kPngGrey = 0;
constexpr std::uint8_t kPngRgb = 2;
constexpr std::uint8_t kPngPalette = 3;
constexpr std::uint8_t kPngRgba = 6;

// Every layout the toolkit's writer picks (palette, grey, 16 bits a channel) passes the
// structure check and decodes to the source's colours; so does an interlaced file.
TEST(DecodeFormats, PngsOfEveryLayoutDecode) {
  // Also the expected result for the interlaced file, which is stored bytes and not made from this
  // image, so these colours and their order must stay in step with InterlacedPng.
  const QImage colours =
      ImageOf(QImage::Format_ARGB32, 3,
              {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF808080});
  const QImage blackWhite = ImageOf(QImage::Format_RGB32, 2, {0xFF000000, 0xFFFFFFFF});
  // Red, green and blue are equal in each pixel, so turning the image into either grey format
  // loses nothing and the comparison can stay exact.
  const QImage greys = ImageOf(QImage::Format_RGB32, 3, {0xFF000000, 0xFF404040, 0xFFFFFFFF});
  const QImage translucent = ImageOf(QImage::Format_ARGB32, 2, {0x80FF0000, 0x00000000});
  // Holds every colour of the image above, so the conversion to 8-bit indices finds an exact match
  // for each pixel.
  const QList<QRgb> palette = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                               0xFFFFFFFF, 0xFF000000, 0xFF808080};
  const struct {
    const char* name;
    QImage expected;
    std::vector<std::uint8_t> file;
    std::uint8_t bitDepth;
    std::uint8_t colourType;
  } cases[] = {
      {"palette", colours,
       codec_test::Encode(colours.convertToFormat(QImage::Format_Indexed8, palette), "png"), 8,
       kPngPalette},
      {"1-bit", blackWhite,
       codec_test::Encode(blackWhite.convertToFormat(QImage::Format_Mono), "png"), 1, kPngPalette},
      {"8-bit grey", greys,
       codec_test::Encode(greys.convertToFormat(QImage::Format_Grayscale8), "png"), 8, kPngGrey},
      {"16-bit grey", greys,
       codec_test::Encode(greys.convertToFormat(QImage::Format_Grayscale16), "png"), 16, kPngGrey},
      {"16-bit RGB", colours,
       codec_test::Encode(colours.convertToFormat(QImage::Format_RGBX64), "png"), 16, kPngRgb},
      {"16-bit RGBA", translucent,
       codec_test::Encode(translucent.convertToFormat(QImage::Format_RGBA64), "png"), 16, kPngRgba},
      {"interlaced", colours, codec_test::InterlacedPng(), 8, kPngRgb},
  };
  for (const auto& [name, expected, file, bitDepth, colourType] : cases) {
    SCOPED_TRACE(name);
    // Stops the test before the two lookups below could index past the end of a short or empty
    // file.
    ASSERT_GT(file.size(), kPngColourTypeAt);
    // Proves that the writer really produced the layout the case is named for; had it picked
    // another, the pixels could still match while the intended layout went untested.
    EXPECT_EQ(file[kPngBitDepthAt], bitDepth);
    EXPECT_EQ(file[kPngColourTypeAt], colourType);
    const codec_test::Decoded decoded = Decode(file);

    ASSERT_EQ(decoded.status, Gdiplus::Status::Ok) << decoded.reason;
    // The sizes are asserted, not just expected, because the loops run over the expected image and
    // PixelAt would read outside a smaller decoded one.
    ASSERT_EQ(decoded.image.Width(), expected.width());
    ASSERT_EQ(decoded.image.Height(), expected.height());
    for (std::int32_t y = 0; y < expected.height(); ++y) {
      for (std::int32_t x = 0; x < expected.width(); ++x) {
        EXPECT_EQ(PixelAt(decoded.image, x, y), expected.pixel(x, y)) << "at " << x << ", " << y;
      }
    }
  }
}

TEST(DecodeFormats, JpegDecodesToAnOpaqueFormat) {
  struct JpegCase {
    const char* name;
    QImage::Format format;
  } const cases[] = {{"colour", QImage::Format_RGB32}, {"grey", QImage::Format_Grayscale8}};
  for (const JpegCase& row : cases) {
    SCOPED_TRACE(row.name);
    QImage source(16, 8, row.format);
    // One flat colour leaves JPEG no edges to blur, so a small tolerance is enough. The grey case
    // also shows that a single stored channel reaches all three colour channels.
    source.fill(QColor(0x80, 0x80, 0x80));
    const codec_test::Decoded decoded = Decode(codec_test::Encode(source, "jpeg"));

    ASSERT_EQ(decoded.status, Gdiplus::Status::Ok) << decoded.reason;
    EXPECT_TRUE(IsOpaqueFormat(decoded.image.Format()));
    EXPECT_EQ(decoded.image.Width(), 16);
    EXPECT_EQ(decoded.image.Height(), 8);
    // A flat grey survives JPEG within a step or two.
    const std::uint32_t pixel = PixelAt(decoded.image, 5, 5);
    // Shifts 0, 8 and 16 pick blue, green and red. Alpha is left out, since the opaque format
    // checked above already makes PixelAt return 0xFF for it.
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR(static_cast<int>(pixel >> shift & 0xFF), 0x80, 2);
  }
}

TEST(DecodeFormats, GifDecodesItsPalette) {
  const codec_test::Decoded opaque = Decode(codec_test::OpaqueGif());
  ASSERT_EQ(opaque.status, Gdiplus::Status::Ok) << opaque.reason;
  EXPECT_TRUE(IsOpaqueFormat(opaque.image.Format()));
  const std::uint32_t expected[2][3] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
                                        {0xFFFFFFFF, 0xFF000000, 0xFF808080}};
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(opaque.image, x, y), expected[y][x]);
  }

  const codec_test::Decoded transparent = Decode(codec_test::TransparentGif());
  ASSERT_EQ(transparent.status, Gdiplus::Status::Ok) << transparent.reason;
  EXPECT_EQ(transparent.image.Format(), Gdiplus::PixelFormat32bppARGB);
  // Only alpha is checked here: whatever colour lies under the transparent pixel is left open.
  EXPECT_EQ(PixelAt(transparent.image, 0, 0) >> 24, 0u);
  EXPECT_EQ(PixelAt(transparent.image, 1, 0), 0xFF0000FFu);
}

TEST(EncodePng, EveryFormatRoundTripsAsEightBitRgba) {
  struct EncodeCase {
    const char* name;
    Gdiplus::PixelFormat format;
  } const cases[] = {{"24bpp RGB", Gdiplus::PixelFormat24bppRGB},
                     {"32bpp RGB", Gdiplus::PixelFormat32bppRGB},
                     {"32bpp ARGB", Gdiplus::PixelFormat32bppARGB}};
  for (const EncodeCase& row : cases) {
    SCOPED_TRACE(row.name);
    Gdiplus::PixelBuffer source;
    ASSERT_EQ(Gdiplus::PixelBuffer::Allocate(3, 2, row.format, Gdiplus::PixelBuffer::Fill::Zeroed,
                                             source),
              Gdiplus::Status::Ok);
    const std::int32_t bytes = Gdiplus::GetPixelFormatSize(row.format) / 8;
    for (std::int32_t y = 0; y < 2; ++y) {
      // Gives neighbouring bytes different values, so swapped channels or shifted rows show up:
      // byte 0 of row 0 is 11, byte 3 is 122, and byte 0 of row 1 is 37 * 9 + 11 = 344, stored as
      // 88. In the 32-bit formats byte 3 is the fourth byte of the first pixel, so the RGB case
      // carries a value there that must not turn into alpha.
      for (std::int32_t i = 0; i < 3 * bytes; ++i)
        source.Row(y)[i] = static_cast<std::uint8_t>(37 * (y * 9 + i) + 11);
    }
    std::vector<std::uint8_t> png;
    std::string reason;

    ASSERT_EQ(Gdiplus::FileFormatCodec().EncodePng(source, {}, png, reason), Gdiplus::Status::Ok)
        << reason;

    ASSERT_GT(png.size(), kPngColourTypeAt);
    EXPECT_EQ(png[kPngBitDepthAt], 8);
    // RGBA is required for sources without alpha too, so the output layout does not depend on the
    // source format.
    EXPECT_EQ(png[kPngColourTypeAt], kPngRgba);
    const codec_test::Decoded decoded = Decode(png);
    ASSERT_EQ(decoded.status, Gdiplus::Status::Ok) << decoded.reason;
    // Holds even where each pixel is opaque, as in the 24bpp case: the result keeps an alpha
    // channel because the file has one.
    ASSERT_EQ(decoded.image.Format(), Gdiplus::PixelFormat32bppARGB);
    for (std::int32_t y = 0; y < 2; ++y) {
      for (std::int32_t x = 0; x < 3; ++x) {
        // PixelAt reads a format without alpha as opaque, whatever the fourth byte of a
        // 32bpp RGB pixel holds; the PNG must say the same.
        EXPECT_EQ(PixelAt(decoded.image, x, y), PixelAt(source, x, y)) << "at " << x << ", " << y;
      }
    }
  }
}

TEST(EncodePng, AnEmptyImageFails) {
  // Starts with stale bytes so that the check for an empty vector proves the failing call clears
  // its output and does not merely leave it alone.
  std::vector<std::uint8_t> png = {1, 2, 3};
  std::string reason;
  EXPECT_EQ(Gdiplus::FileFormatCodec().EncodePng(Gdiplus::PixelBuffer(), {}, png, reason),
            Gdiplus::Status::InvalidParameter);
  EXPECT_TRUE(png.empty());
  EXPECT_FALSE(reason.empty());
}

}  // namespace
