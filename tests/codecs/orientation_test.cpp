// EXIF orientation: read from each container in either byte order, 1 for anything missing or
// malformed; and the eight ways of turning the stored rows, written out by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/codecs/exif_orientation.h"
#include "app/codecs/orient_pixels.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/support/exif_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/tiff_builder.h"
#include "tests/support/webp_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Gdiplus::PixelBuffer;
using Gdiplus::Status;

const test_support::Picture kPicture = test_support::Picture::Filled(4, 3, 0xFF808080);

Bytes Jpeg(const Bytes& exif) {
  Bytes file = test_support::BuildJpeg(4, 3);
  test_support::InsertJpegExif(file, exif);
  return file;
}

Bytes Png(const Bytes& exif) {
  return codec_test::PngOf(
      {{"IHDR", {0, 0, 0, 4, 0, 0, 0, 3, 8, 2, 0, 0, 0}}, {"eXIf", exif}, {"IEND", {}}});
}

Bytes Webp(const Bytes& exif) {
  return test_support::WithWebpExif(test_support::BuildWebp(kPicture, {.lossless = true}), exif);
}

TEST(ExifOrientation, ReadsEachContainerInEitherByteOrder) {
  for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE(std::to_string(orientation) + (bigEndian ? ", big-endian" : ", little-endian"));
      const Bytes exif = test_support::ExifOrientationBlock(orientation, bigEndian);
      EXPECT_EQ(Gdiplus::ReadExifOrientation(Jpeg(exif)), orientation);
      EXPECT_EQ(Gdiplus::ReadExifOrientation(Png(exif)), orientation);
      EXPECT_EQ(Gdiplus::ReadExifOrientation(Webp(exif)), orientation);
    }
    for (const bool bigTiff : {false, true}) {
      EXPECT_EQ(Gdiplus::ReadExifOrientation(test_support::BuildTiff(
                    kPicture, {.bigTiff = bigTiff, .orientation = orientation})),
                orientation);
    }
  }
  // A PNG or WebP EXIF chunk that keeps the JPEG segment's "Exif\0\0" is read too.
  Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
  const Bytes exif = test_support::ExifOrientationBlock(6, false);
  prefixed.insert(prefixed.end(), exif.begin(), exif.end());
  EXPECT_EQ(Gdiplus::ReadExifOrientation(Png(prefixed)), 6);
}

TEST(ExifOrientation, ReadsOneForWhatIsMissingOrMalformed) {
  const Bytes good = test_support::ExifOrientationBlock(6, false);
  std::vector<std::pair<std::string, Bytes>> cases = {
      {"no EXIF", test_support::BuildJpeg(4, 3)},
      {"TIFF without the tag", test_support::BuildTiff(kPicture)},
      {"orientation 0", Jpeg(test_support::ExifOrientationBlock(0, false))},
      {"orientation 9", Png(test_support::ExifOrientationBlock(9, true))},
      {"not an image", Bytes{'G', 'I', 'F', '8', '9', 'a'}},
      {"empty", {}},
  };
  // Every cut of the block before the orientation's value ends (at byte 32), and its
  // directory offset pointing past it or at its last byte.
  for (std::size_t cut = 0; cut < 32; ++cut) {
    cases.emplace_back("block cut at " + std::to_string(cut),
                       Png(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))));
  }
  for (const std::size_t offset : {std::size_t{0xF0}, good.size() - 1}) {
    Bytes far = good;
    far[4] = static_cast<std::uint8_t>(offset);
    cases.emplace_back("directory at " + std::to_string(offset), Webp(far));
  }
  Bytes longer = Jpeg(good);
  longer[4] = 0xFF;  // the APP1 segment's length past the end of the file
  cases.emplace_back("segment longer than the file", longer);
  Bytes count = good;
  count[8] = 0xFF, count[9] = 0xFF;  // 65535 entries in a block of two
  count[22] = 0x13;                  // and the orientation another tag: the walk ends at the end
  cases.emplace_back("entry count past the block", Jpeg(count));
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Gdiplus::ReadExifOrientation(file), 1);
  }
}

// The stored rows "abcd / efgh / ijkl" as each orientation shows them.
TEST(OrientPixels, TurnsAndMirrorsTheEightWays) {
  const char* expected[] = {
      "abcd/efgh/ijkl",   // 1
      "dcba/hgfe/lkji",   // 2 mirrored left to right
      "lkji/hgfe/dcba",   // 3 half a turn
      "ijkl/efgh/abcd",   // 4 mirrored top to bottom
      "aei/bfj/cgk/dhl",  // 5 transposed
      "iea/jfb/kgc/lhd",  // 6 a quarter clockwise
      "lhd/kgc/jfb/iea",  // 7 the other diagonal
      "dhl/cgk/bfj/aei",  // 8 a quarter anticlockwise
  };
  for (const Gdiplus::PixelFormat format :
       {Gdiplus::PixelFormat24bppRGB, Gdiplus::PixelFormat32bppARGB}) {
    const int step = Gdiplus::GetPixelFormatSize(format) / 8;
    PixelBuffer stored;
    ASSERT_EQ(PixelBuffer::Allocate(4, 3, format, PixelBuffer::Fill::Zeroed, stored), Status::Ok);
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 4; ++x) {
        for (int i = 0; i < step; ++i) {
          stored.Row(y)[x * step + i] = static_cast<std::uint8_t>('a' + y * 4 + x + 32 * i);
        }
      }
    }
    const Gdiplus::BitmapData data{static_cast<std::uint32_t>(stored.Width()),
                                   static_cast<std::uint32_t>(stored.Height()),
                                   stored.Stride(),
                                   format,
                                   const_cast<std::uint8_t*>(std::as_const(stored).Row(0)),
                                   0};
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::to_string(format) + ", orientation " + std::to_string(orientation));
      PixelBuffer shown;
      ASSERT_EQ(Gdiplus::OrientPixels(data, orientation, shown), Status::Ok);
      std::string rows;
      for (std::int32_t y = 0; y < shown.Height(); ++y) {
        if (y > 0) rows += '/';
        for (std::int32_t x = 0; x < shown.Width(); ++x) {
          const std::uint8_t* pixel = std::as_const(shown).Row(y) + x * step;
          rows += static_cast<char>(pixel[0]);
          for (int i = 1; i < step; ++i) EXPECT_EQ(pixel[i], pixel[0] + 32 * i);
        }
      }
      EXPECT_EQ(rows, expected[orientation - 1]);
      codec_test::TouchEveryPixel(shown);
    }
    PixelBuffer none;
    EXPECT_EQ(Gdiplus::OrientPixels(data, 9, none), Status::InvalidParameter);
    EXPECT_TRUE(none.Empty());
  }
}

}  // namespace
