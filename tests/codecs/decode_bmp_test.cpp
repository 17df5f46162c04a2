// Every common BMP form, written by the builder and decoded back to the picture it holds.

#include <gtest/gtest.h>

#include <array>
#include <span>

#include "tests/codecs/codec_test_support.h"
#include "tests/support/bmp_builder.h"

namespace {

using Gdiplus::PixelFormat;
using test_support::BmpCompression;
using test_support::BmpHeader;
using test_support::BmpOptions;
using test_support::Picture;

// Odd width, so that every form pads its rows; repeats and non-repeats, so that RLE writes
// both encoded and absolute runs.
constexpr std::array<const char*, 4> kRows = {"aabcdeeef", "fffffffff", "abcabcabc", "eeddccbba"};

// For forms that lose alpha. Each entry is opaque already, so Quantised, which forces alpha to
// 0xFF, changes nothing but the channel widths.
constexpr std::array<std::uint32_t, 6> kOpaque = {0xFFFF0000, 0xFF00C000, 0xFF0000FF,
                                                  0xFF848484, 0xFF000000, 0xFFFFFFFF};
// For the form that keeps alpha, compared without any change. 0x00123456 is fully transparent yet
// has a colour, so a decoder that premultiplied or cleared such pixels would fail on it.
constexpr std::array<std::uint32_t, 6> kTranslucent = {0x80FF0000, 0x00123456, 0xFF0000FF,
                                                       0x40848484, 0xC0000000, 0xFFFFFFFF};

// Takes the first colourCount entries, which must not be more than the array holds.
Picture PictureOf(std::span<const std::uint32_t> colours, std::size_t colourCount) {
  return Picture::FromLetters(kRows, colours.first(colourCount));
}

// What an opaque colour becomes after storage in channels of the given widths, red first. In 5-6-5
// the grey 0xFF848484 comes back as 0xFF848684: 0x84 survives five bits, but six bits hold 33, or
// 100001, which widens to 0x86.
std::uint32_t Quantised(std::uint32_t colour, std::array<int, 3> bits) {
  return 0xFF000000 | test_support::WidenedChannel(colour >> 16 & 0xFF, bits[0]) << 16 |
         test_support::WidenedChannel(colour >> 8 & 0xFF, bits[1]) << 8 |
         test_support::WidenedChannel(colour & 0xFF, bits[2]);
}

struct FormCase {
  const char* name;
  BmpOptions options;
  // Two for the 1-bit forms, whose index can only be 0 or 1.
  std::size_t colourCount;
  PixelFormat expectedFormat;
  // Must match the layout the builder writes for the options. It has no effect when keepsAlpha is
  // set, because the picture is then compared as it is.
  std::array<int, 3> channelBits = {8, 8, 8};
  // Selects both the colours the picture is made of and the comparison: kTranslucent unchanged
  // when set, kOpaque through Quantised when not.
  bool keepsAlpha = false;
};

// No row gives masks, so the bit-field rows rest on the builder's own choice of them, and
// channelBits and keepsAlpha have to follow it. Fields left off the end of a row mean 8-bit
// channels and no alpha.
const FormCase kForms[] = {
    {"1 bit", {.bitCount = 1}, 2, Gdiplus::PixelFormat24bppRGB},
    {"4 bits", {.bitCount = 4}, 6, Gdiplus::PixelFormat24bppRGB},
    {"8 bits", {.bitCount = 8}, 6, Gdiplus::PixelFormat24bppRGB},
    {"RLE4", {.bitCount = 4, .compression = BmpCompression::Rle4}, 6, Gdiplus::PixelFormat24bppRGB},
    {"RLE8", {.bitCount = 8, .compression = BmpCompression::Rle8}, 6, Gdiplus::PixelFormat24bppRGB},
    {"16 bits 5-5-5", {.bitCount = 16}, 6, Gdiplus::PixelFormat32bppRGB, {5, 5, 5}},
    {"16 bits 5-6-5 bit fields",
     {.bitCount = 16, .compression = BmpCompression::Bitfields},
     6,
     Gdiplus::PixelFormat32bppRGB,
     {5, 6, 5}},
    {"24 bits", {.bitCount = 24}, 6, Gdiplus::PixelFormat24bppRGB},
    {"32 bits", {.bitCount = 32}, 6, Gdiplus::PixelFormat32bppRGB},
    {"32 bits bit fields",
     {.bitCount = 32, .compression = BmpCompression::Bitfields},
     6,
     Gdiplus::PixelFormat32bppRGB},
    {"32 bits bit fields with alpha, V5 header",
     {.bitCount = 32, .compression = BmpCompression::Bitfields, .header = BmpHeader::V5},
     6,
     Gdiplus::PixelFormat32bppARGB,
     {8, 8, 8},
     true},
    {"8 bits, V5 header",
     {.bitCount = 8, .header = BmpHeader::V5},
     6,
     Gdiplus::PixelFormat24bppRGB},
    {"24 bits top-down", {.bitCount = 24, .topDown = true}, 6, Gdiplus::PixelFormat24bppRGB},
    {"8 bits top-down", {.bitCount = 8, .topDown = true}, 6, Gdiplus::PixelFormat24bppRGB},
    {"1 bit, OS/2 core header",
     {.bitCount = 1, .header = BmpHeader::Core},
     2,
     Gdiplus::PixelFormat24bppRGB},
    {"8 bits, OS/2 core header",
     {.bitCount = 8, .header = BmpHeader::Core},
     6,
     Gdiplus::PixelFormat24bppRGB},
    {"24 bits, OS/2 core header",
     {.bitCount = 24, .header = BmpHeader::Core},
     6,
     Gdiplus::PixelFormat24bppRGB},
};

// Decodes through FileFormatCodec, so beyond the pixels it also checks that the codec takes each
// of these files as an image it can read.
TEST(DecodeBmp, EveryCommonFormGivesBackItsPicture) {
  for (const FormCase& form : kForms) {
    SCOPED_TRACE(form.name);
    const Picture picture = PictureOf(form.keepsAlpha ? kTranslucent : kOpaque, form.colourCount);
    const test_support::BmpFile file = test_support::BuildBmp(picture, form.options);

    const codec_test::Decoded decoded = codec_test::Decode(file.bytes);

    ASSERT_EQ(decoded.status, Gdiplus::Status::Ok) << decoded.reason;
    // A wrong format does not end the test, since PixelAt works from the format the image really
    // has. The size checks after it must be ASSERTs, because the loops index the decoded image by
    // the picture's size.
    EXPECT_EQ(decoded.image.Format(), form.expectedFormat);
    ASSERT_EQ(decoded.image.Width(), picture.width);
    ASSERT_EQ(decoded.image.Height(), picture.height);
    for (std::int32_t y = 0; y < picture.height; ++y) {
      for (std::int32_t x = 0; x < picture.width; ++x) {
        const std::uint32_t expected =
            form.keepsAlpha ? picture.At(x, y) : Quantised(picture.At(x, y), form.channelBits);
        ASSERT_EQ(codec_test::PixelAt(decoded.image, x, y), expected) << "at " << x << ", " << y;
      }
    }
  }
}

TEST(DecodeBmp, RowsOf24BitImagesKeepTheirPaddingZero) {
  // The source has one byte a pixel, so its rows are 9 bytes padded to 12, while the decoded rows
  // hold 27 bytes of colour. The padding checked here therefore belongs to the decoded image and
  // has no counterpart in the file.
  const Picture picture = PictureOf(kOpaque, 6);
  const test_support::BmpFile file = test_support::BuildBmp(picture, {.bitCount = 8});

  const codec_test::Decoded decoded = codec_test::Decode(file.bytes);

  // The loop below starts at three bytes a pixel; in a 32-bit image that offset would lie inside
  // the pixels, so another format has to stop the test.
  ASSERT_EQ(decoded.image.Format(), Gdiplus::PixelFormat24bppRGB);
  for (std::int32_t y = 0; y < decoded.image.Height(); ++y) {
    for (std::int32_t i = 3 * decoded.image.Width(); i < decoded.image.Stride(); ++i) {
      EXPECT_EQ(decoded.image.Row(y)[i], 0) << "row " << y;
    }
  }
}

}  // namespace
