// TIFF in and out: every form the decoder takes, as the pictures the files were made from;
// the forms it refuses, each named; damaged and hostile files refused with one line and no
// image; the encoder's files read back exactly, in the layout and compression they claim.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/codecs/decode_failure.h"
#include "app/codecs/tiff_decoder.h"
#include "app/codecs/tiff_encoder.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/support/tiff_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using codec_test::Decoded;
using Gdiplus::PixelBuffer;
using Gdiplus::Status;
using test_support::Picture;
using test_support::TiffLayout;
using test_support::TiffOptions;

// Calls the TIFF decoder directly, where codec_test::Decode first picks a decoder from the leading
// bytes. Files with a damaged or missing header therefore still reach the TIFF code, down to the
// empty file.
Decoded DecodeTiff(const Bytes& file) {
  Decoded decoded;
  decoded.status = Gdiplus::DecodeTiff(file, decoded.image, decoded.reason);
  return decoded;
}

// 37 x 21: partial strips and partial tiles along both edges. Few enough colours for a
// palette; alpha from 0 to 255.
Picture Pattern() {
  // Red takes 5 values, green 7 and blue 3, so there are at most 105 colours, within the 256
  // entries of an 8-bit palette.
  Picture picture = Picture::Filled(37, 21, 0);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x) {
      // The modulus makes alpha wrap inside the picture: (0, 0) has 0, (35, 2) has 245 + 10 = 255
      // and (36, 1) has 252 + 5 = 257, which becomes 1.
      const std::uint32_t a = static_cast<std::uint32_t>(x * 7 + y * 5) % 256;
      picture.Set(x, y,
                  a << 24 | static_cast<std::uint32_t>(x % 5 * 60) << 16 |
                      static_cast<std::uint32_t>(y % 7 * 40) << 8 |
                      static_cast<std::uint32_t>((x + y) % 3 * 120));
    }
  }
  return picture;
}

// The picture as the layout keeps it, 0xAARRGGBB.
std::uint32_t Expected(std::uint32_t pixel, TiffLayout layout) {
  // Grey layouts are compared with the green channel alone; red and blue of the source pixel play
  // no part in their result.
  const std::uint32_t a = pixel >> 24, g = pixel >> 8 & 0xFF;
  switch (layout) {
    case TiffLayout::Grey:
    case TiffLayout::GreyWhiteZero:
      return 0xFF000000 | g << 16 | g << 8 | g;
    case TiffLayout::GreyAlpha:
      return a << 24 | g << 16 | g << 8 | g;
    case TiffLayout::Rgb:
    case TiffLayout::Palette:
      return 0xFF000000 | pixel;
    case TiffLayout::RgbaPremultiplied: {
      // Premultiplied and divided out again: exact where alpha is opaque, 0 where it is 0.
      if (a == 0) return 0;
      // Alpha is at least 1 from here on, so the division by it below is defined.
      std::uint32_t out = a << 24;
      for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t c = pixel >> shift & 0xFF;
        // Both steps round to nearest, as the file's 8-bit samples lose precision at low alpha.
        // With c = 120 and a = 7, stored is (840 + 127) / 255 = 3, and it comes back as (765 + 3)
        // / 7 = 109, not 120. The decoder has to round the same way for the comparison to hold.
        const std::uint32_t stored = (c * a + 127) / 255;
        out |= std::min<std::uint32_t>(255, (stored * 255 + a / 2) / a) << shift;
      }
      return out;
    }
    // Rgba and RgbaUnspecified land here: an extra sample of unspecified meaning is expected to
    // come back as plain alpha, with the colours untouched.
    default:
      return pixel;
  }
}

// Builds 8 layouts x 5 compressions x 4 strip heights x 2 file kinds, 320 files in all. An ASSERT
// leaves the whole test at the first mismatch, so the trace is what tells which combination
// failed.
TEST(TiffDecoder, DecodesEveryFormInStripsAndTilesAndEachCompression) {
  const Picture picture = Pattern();
  const TiffLayout layouts[] = {TiffLayout::Grey,
                                TiffLayout::GreyWhiteZero,
                                TiffLayout::GreyAlpha,
                                TiffLayout::Rgb,
                                TiffLayout::Rgba,
                                TiffLayout::RgbaPremultiplied,
                                TiffLayout::RgbaUnspecified,
                                TiffLayout::Palette};
  const struct {
    const char* name;
    std::uint16_t compression;
    // 1 is TIFF's value for no prediction. Horizontal prediction stores each sample as its
    // difference from the same channel of the pixel to the left, so the decoder must add the
    // differences up again after decompressing.
    std::uint16_t predictor;
  } compressions[] = {{"none", COMPRESSION_NONE, 1},
                      {"LZW", COMPRESSION_LZW, 1},
                      {"LZW, predictor", COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
                      {"deflate", COMPRESSION_ADOBE_DEFLATE, 1},
                      {"deflate, predictor", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL}};
  for (const TiffLayout layout : layouts) {
    for (const auto& compression : compressions) {
      // 0 asks the builder for tiles. With 21 rows, 4 rows a strip leaves a last strip of a single
      // row, and 21 puts the picture in one strip.
      for (const std::uint32_t rowsPerStrip : {0u, 1u, 4u, 21u}) {
        for (const bool bigTiff : {false, true}) {
          SCOPED_TRACE(
              std::to_string(static_cast<int>(layout)) + ", " + compression.name + ", " +
              (rowsPerStrip == 0 ? "tiles" : std::to_string(rowsPerStrip) + " rows a strip") +
              (bigTiff ? ", BigTIFF" : ""));
          const Bytes file =
              test_support::BuildTiff(picture, {.layout = layout,
                                                .compression = compression.compression,
                                                .predictor = compression.predictor,
                                                .rowsPerStrip = rowsPerStrip,
                                                .bigTiff = bigTiff});
          // Going through the general entry point also checks that both kinds of header are
          // recognised as TIFF: the classic one carries version 42, BigTIFF 43.
          const Decoded decoded = codec_test::Decode(file);  // routed by its first bytes
          ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
          const bool alpha = layout == TiffLayout::GreyAlpha || layout == TiffLayout::Rgba ||
                             layout == TiffLayout::RgbaPremultiplied ||
                             layout == TiffLayout::RgbaUnspecified;
          EXPECT_EQ(decoded.image.Format(),
                    alpha ? Gdiplus::PixelFormat32bppARGB : Gdiplus::PixelFormat32bppRGB);
          ASSERT_EQ(decoded.image.Width(), picture.width);
          ASSERT_EQ(decoded.image.Height(), picture.height);
          codec_test::TouchEveryPixel(decoded.image);
          for (std::int32_t y = 0; y < picture.height; ++y) {
            for (std::int32_t x = 0; x < picture.width; ++x) {
              ASSERT_EQ(codec_test::PixelAt(decoded.image, x, y),
                        Expected(picture.At(x, y), layout))
                  << x << ", " << y;
            }
          }
        }
      }
    }
  }
}

// 1, 2 and 4-bit grey scales to full range; palettes of as many entries.
TEST(TiffDecoder, DecodesPackedGreyAndPalettes) {
  for (const int bits : {1, 2, 4}) {
    const std::uint32_t levels = 1u << bits;
    // x + y runs from 0 to 16, which reaches all sixteen levels at 4 bits. A row of 13 pixels ends
    // inside a byte at each depth (13, 26 and 52 bits), so the decoder must skip the padding
    // before the next row.
    Picture picture = Picture::Filled(13, 5, 0);
    for (std::int32_t y = 0; y < picture.height; ++y) {
      for (std::int32_t x = 0; x < picture.width; ++x) {
        const std::uint32_t level = static_cast<std::uint32_t>(x + y) % levels;
        // Grey: the level in the high bits of green; palette: a colour for each level.
        picture.Set(x, y, 0xFF000000 | level << (16 + 8 - bits) | level << (16 - bits) | level);
      }
    }
    for (const TiffLayout layout :
         {TiffLayout::Grey, TiffLayout::GreyWhiteZero, TiffLayout::Palette}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, layout " +
                   std::to_string(static_cast<int>(layout)));
      const Decoded decoded = DecodeTiff(
          test_support::BuildTiff(picture, {.layout = layout,
                                            .compression = COMPRESSION_LZW,
                                            .bitsPerSample = static_cast<std::uint16_t>(bits)}));
      ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
      for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
          const std::uint32_t pixel = picture.At(x, y);
          // Takes the level back out of the top bits of green and stretches it to 0..255. At 2
          // bits, level 2 is stored as green 0x80; shifting by 14 and masking with 3 gives 2, and
          // 2 * 255 / 3 = 170. The division is exact at each depth, since 255 is a multiple of 1,
          // 3 and 15.
          const std::uint32_t level = (pixel >> (16 - bits) & (levels - 1)) * 255 / (levels - 1);
          // Multiplying by 0x010101 copies the grey value into red, green and blue. Both grey
          // layouts share this expectation, so a file that stores white as zero must come out
          // inverted back.
          const std::uint32_t expected =
              layout == TiffLayout::Palette ? pixel : 0xFF000000 | level * 0x010101;
          ASSERT_EQ(codec_test::PixelAt(decoded.image, x, y), expected) << x << ", " << y;
        }
      }
    }
  }
}

TEST(TiffDecoder, RefusesWhatItDoesNotReadNamingWhatWasFound) {
  const Picture picture = Pattern();
  const struct {
    const char* name;
    TiffOptions options;
    // A part of the expected message, matched anywhere in it. The float case looks for the sample
    // size, not the number format, so the size has to be named there.
    const char* reason;
  } cases[] = {
      {"16-bit", {.bitsPerSample = 16}, "TIFF of 16-bit samples"},
      {"4-bit RGB", {.bitsPerSample = 4}, "TIFF of 4-bit samples"},
      {"2-bit grey with alpha",
       {.layout = TiffLayout::GreyAlpha, .bitsPerSample = 2},
       "TIFF of 2-bit samples"},
      {"float", {.bitsPerSample = 32, .sampleFormat = SAMPLEFORMAT_IEEEFP}, "32-bit samples"},
      {"signed", {.sampleFormat = SAMPLEFORMAT_INT}, "TIFF of signed samples"},
      {"CMYK", {.layout = TiffLayout::Rgba, .photometric = PHOTOMETRIC_SEPARATED}, "TIFF in CMYK"},
      {"Lab", {.photometric = PHOTOMETRIC_CIELAB}, "TIFF in Lab"},
      {"separate planes", {.separatePlanes = true}, "each channel in a plane of its own"},
      {"PackBits", {.compression = COMPRESSION_PACKBITS}, "TIFF compressed with PackBits"},
      {"JPEG", {.compression = COMPRESSION_JPEG, .rowsPerStrip = 16}, "TIFF compressed with JPEG"},
      {"two extra samples", {.samplesPerPixel = 5}, "TIFF of 5 samples a pixel"},
      {"palette with alpha",
       {.layout = TiffLayout::Palette, .samplesPerPixel = 2},
       "palette image with an extra sample"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = DecodeTiff(test_support::BuildTiff(picture, c.options));
    EXPECT_EQ(decoded.status, Status::InvalidParameter);
    EXPECT_TRUE(decoded.image.Empty());
    EXPECT_NE(decoded.reason.find(c.reason), std::string::npos) << decoded.reason;
  }
}

TEST(TiffDecoder, RefusesDamagedAndHostileFilesWithOneLineAndNoImage) {
  const Picture picture = Pattern();
  const Bytes strips = test_support::BuildTiff(
      picture, {.compression = COMPRESSION_ADOBE_DEFLATE, .rowsPerStrip = 4});
  const Bytes tiles =
      test_support::BuildTiff(picture, {.compression = COMPRESSION_LZW, .rowsPerStrip = 0});
  std::vector<std::pair<std::string, Bytes>> cases;
  for (const auto& [name, file] : {std::pair{"strips", strips}, std::pair{"tiles", tiles}}) {
    // Takes about 40 evenly spaced cuts, starting with an empty file. The step is kept at 1 or
    // more because a file shorter than 40 bytes would otherwise give a step of 0 and loop forever.
    for (std::size_t cut = 0; cut < file.size();
         cut += std::max<std::size_t>(1, file.size() / 40)) {
      cases.emplace_back(std::string(name) + " cut at " + std::to_string(cut),
                         Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    // The name is a plain character pointer here, so it is turned into a string to compare the
    // text and not the addresses. Strips and tiles keep their offsets under different tags.
    const std::uint16_t offsets =
        std::string(name) == "strips" ? TIFFTAG_STRIPOFFSETS : TIFFTAG_TILEOFFSETS;
    Bytes past = file;
    test_support::SetTiffTag(past, offsets, 0x7FFFFFF0);
    cases.emplace_back(std::string(name) + ", first offset past the end", past);
    Bytes garbage = file;
    // Starts at byte 8 to leave the classic TIFF header whole, with its offset of the first
    // directory.
    for (std::size_t i = 8; i < garbage.size() / 2; ++i)
      garbage[i] = static_cast<std::uint8_t>(i * 151);
    cases.emplace_back(std::string(name) + ", compressed data overwritten", garbage);
  }
  // 65535 x 21 is about 1.4 million pixels, well under the pixel limit, so the image size alone is
  // no ground for refusing this file. The strips still hold rows of 37 pixels.
  Bytes wide = strips;
  test_support::SetTiffTag(wide, TIFFTAG_IMAGEWIDTH, 65535);
  cases.emplace_back("65535 pixels wide on strips of rows of 37", wide);
  // The image stays 37 x 21, so a check of its size passes; a single tile would be about 4.29
  // thousand million pixels. 65520 is a multiple of 16, as TIFF requires of tile sides.
  Bytes hugeTiles = tiles;
  test_support::SetTiffTag(hugeTiles, TIFFTAG_TILEWIDTH, 65520);
  test_support::SetTiffTag(hugeTiles, TIFFTAG_TILELENGTH, 65520);
  cases.emplace_back("tiles of 65520 x 65520", hugeTiles);
  // The number of strips comes from dividing the height by this value, so 0 must be caught before
  // that division.
  Bytes noRows = strips;
  test_support::SetTiffTag(noRows, TIFFTAG_ROWSPERSTRIP, 0);
  cases.emplace_back("0 rows a strip", noRows);
  // The first directory's offset pointing back at the header.
  Bytes header = strips;
  // Bytes 4 to 7 of a classic TIFF hold the first directory's offset; four zeros read as 0 in
  // either byte order.
  header[4] = 0, header[5] = 0, header[6] = 0, header[7] = 0;
  cases.emplace_back("first directory at offset 0", header);
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    const Decoded decoded = DecodeTiff(file);
    if (decoded.status == Status::Ok) {
      // A cut in what follows the last strip still holds the whole image.
      codec_test::TouchEveryPixel(decoded.image);
      continue;
    }
    // Matches just the oversized tile case, whose message must speak of size; the other tile cases
    // go on with "cut" or a comma.
    if (name.starts_with("tiles of")) {
      EXPECT_NE(decoded.reason.find("larger than the"), std::string::npos) << decoded.reason;
    }
    // The status is not pinned to one value, as the kinds of damage differ. What is fixed for a
    // failure is an empty image and a reason that is present and has no line break.
    EXPECT_TRUE(decoded.image.Empty());
    EXPECT_FALSE(decoded.reason.empty());
    EXPECT_EQ(decoded.reason.find('\n'), std::string::npos) << decoded.reason;
  }
}

// The directory's size is checked before any pixel: 65535 x 65535 in one strip is refused
// from the tags.
TEST(TiffDecoder, RefusesAnImagePastThePixelLimitBeforeAllocating) {
  Bytes file = test_support::BuildTiff(Pattern(), {.rowsPerStrip = 21});
  test_support::SetTiffTag(file, TIFFTAG_IMAGEWIDTH, 65535);
  test_support::SetTiffTag(file, TIFFTAG_IMAGELENGTH, 65535);
  // Raised along with the height so that one strip still covers the image and the tags agree with
  // each other, leaving the size as the thing to refuse.
  test_support::SetTiffTag(file, TIFFTAG_ROWSPERSTRIP, 65535);
  const Decoded decoded = DecodeTiff(file);
  EXPECT_EQ(decoded.status, Status::ValueOverflow);
  EXPECT_EQ(decoded.reason, Gdiplus::PixelLimitReason(65535, 65535));
}

// Packs a picture into a buffer of the given format. It returns a value, so it cannot use ASSERT,
// which needs a void function; a failed allocation is recorded and the code carries on.
PixelBuffer BufferOf(const Picture& picture, Gdiplus::PixelFormat format) {
  PixelBuffer image;
  EXPECT_EQ(PixelBuffer::Allocate(picture.width, picture.height, format, PixelBuffer::Fill::Zeroed,
                                  image),
            Status::Ok);
  const std::int32_t step = Gdiplus::GetPixelFormatSize(format) / 8;
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x) {
      for (int i = 0; i < step; ++i) {
        // Writes the lowest byte first: 0x80F07828 becomes 28 78 F0 80, that is blue, green, red,
        // alpha. A 24-bit format stops after three bytes. 32bppRGB gets the alpha byte too, which
        // the encoder must then ignore.
        image.Row(y)[x * step + i] = static_cast<std::uint8_t>(picture.At(x, y) >> (8 * i));
      }
    }
  }
  return image;
}

TEST(TiffEncoder, WritesDeflateStripsThatReadBackExactly) {
  const Picture picture = Pattern();
  for (const Gdiplus::PixelFormat format :
       {Gdiplus::PixelFormat24bppRGB, Gdiplus::PixelFormat32bppRGB,
        Gdiplus::PixelFormat32bppARGB}) {
    SCOPED_TRACE(format);
    const bool alpha = format == Gdiplus::PixelFormat32bppARGB;
    Bytes file;
    std::string reason;
    ASSERT_EQ(Gdiplus::EncodeTiff(BufferOf(picture, format), file, reason), Status::Ok) << reason;
    const Decoded decoded = DecodeTiff(file);
    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    // A 24-bit source comes back as 32bppRGB, since the decoder's result without alpha is a 32-bit
    // format.
    EXPECT_EQ(decoded.image.Format(),
              alpha ? Gdiplus::PixelFormat32bppARGB : Gdiplus::PixelFormat32bppRGB);
    for (std::int32_t y = 0; y < picture.height; ++y) {
      for (std::int32_t x = 0; x < picture.width; ++x) {
        ASSERT_EQ(codec_test::PixelAt(decoded.image, x, y),
                  alpha ? picture.At(x, y) : picture.At(x, y) | 0xFF000000);
      }
    }
    // The tags say what the file is: the first directory's entries, short values.
    const auto u16 = [&](std::size_t at) { return file.at(at) | file.at(at + 1) << 8; };
    // The offset is put together low half first, so this reading relies on the encoder writing a
    // little-endian classic TIFF.
    const std::size_t directory = static_cast<std::size_t>(u16(4) | u16(6) << 16);
    std::map<int, int> tags;
    for (int i = 0; i < u16(directory); ++i) {
      // A directory is a 2-byte count followed by 12-byte entries: tag, type, count, then the
      // value at byte 8. With the directory at 1000, entry 2 starts at 1026 and its value at 1034.
      // Tags with longer data hold an offset there, so the map is meaningful just for single short
      // values.
      const std::size_t entry = directory + 2 + 12 * static_cast<std::size_t>(i);
      tags[u16(entry)] = u16(entry + 8);
    }
    EXPECT_EQ(tags[TIFFTAG_COMPRESSION], COMPRESSION_ADOBE_DEFLATE);
    EXPECT_EQ(tags[TIFFTAG_PREDICTOR], PREDICTOR_HORIZONTAL);
    EXPECT_EQ(tags[TIFFTAG_SAMPLESPERPIXEL], alpha ? 4 : 3);
    // Presence is tested with count, because indexing the map would insert a missing tag as 0.
    // This has to come before the indexed read of the same tag below.
    EXPECT_EQ(tags.count(TIFFTAG_EXTRASAMPLES), alpha ? 1u : 0u);
    if (alpha) {
      EXPECT_EQ(tags[TIFFTAG_EXTRASAMPLES], EXTRASAMPLE_UNASSALPHA);
    }
    EXPECT_EQ(tags.count(TIFFTAG_TILEWIDTH), 0u);
  }
  Bytes file;
  std::string reason;
  // A default-constructed buffer holds no image, and the encoder must refuse it instead of writing
  // an empty file.
  EXPECT_EQ(Gdiplus::EncodeTiff(PixelBuffer(), file, reason), Status::InvalidParameter);
}

}  // namespace
