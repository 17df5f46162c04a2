// PNG decoding: every colour type, bit depth, transparency and interlace against values worked
// out from the samples the test wrote; damage inside CRC-correct data refused with one line
// and nothing on standard error; metadata of any size ignored.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/codecs/png_decoder.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/support/png_builder.h"

namespace {

using Gdiplus::PixelFormat32bppARGB;
using Gdiplus::PixelFormat32bppRGB;
using Gdiplus::Status;
using test_support::kPngGrey;
using test_support::kPngGreyAlpha;
using test_support::kPngPalette;
using test_support::kPngRgb;
using test_support::kPngRgba;
using test_support::PngChunk;
using test_support::PngImage;

using Bytes = std::vector<std::uint8_t>;

std::uint32_t ChannelsOf(std::uint8_t colourType) {
  return colourType == kPngRgb         ? 3
         : colourType == kPngRgba      ? 4
         : colourType == kPngGreyAlpha ? 2
                                       : 1;
}

// Samples that differ from pixel to pixel and channel to channel, below 2^bitDepth. 16-bit
// samples get a low byte unlike their high one, so that reducing them by rounding and by
// keeping the high byte give different results (0x12FF: 0x12 kept, 0x13 rounded).
PngImage Patterned(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                   std::uint8_t colourType, bool interlaced = false,
                   std::uint32_t paletteSize = 0) {
  PngImage image{width, height, bitDepth, colourType, interlaced, {}};
  const std::uint32_t channels = ChannelsOf(colourType);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        const std::uint32_t mix = x * 37 + y * 101 + c * 53 + x * y * 7;
        std::uint32_t sample =
            bitDepth == 16 ? (mix & 0xFF) << 8 | 0xFF : mix & ((1u << bitDepth) - 1);
        if (colourType == kPngPalette) sample = mix % paletteSize;
        image.samples.push_back(static_cast<std::uint16_t>(sample));
      }
    }
  }
  return image;
}

Bytes Palette(std::uint32_t size) {
  Bytes plte;
  for (std::uint32_t i = 0; i < size; ++i) {
    plte.insert(plte.end(),
                {static_cast<std::uint8_t>(i * 29), static_cast<std::uint8_t>(255 - i * 13),
                 static_cast<std::uint8_t>(i * 71 + 5)});
  }
  return plte;
}

// A tRNS key equal to the sample values of pixel (x, y), in 16-bit big-endian fields.
Bytes KeyOf(const PngImage& image, std::uint32_t x, std::uint32_t y) {
  Bytes key;
  const std::uint32_t channels = ChannelsOf(image.colourType);
  for (std::uint32_t c = 0; c < channels; ++c) {
    const std::uint16_t sample = image.samples[(std::size_t{y} * image.width + x) * channels + c];
    key.insert(key.end(),
               {static_cast<std::uint8_t>(sample >> 8), static_cast<std::uint8_t>(sample)});
  }
  return key;
}

// What a pixel must decode to, from the PNG rules alone: 16-bit samples keep their high
// byte, grey of fewer bits is scaled to 0..255, a pixel equal to the tRNS key keeps its
// colour with alpha 0, palette entries without a tRNS value are opaque.
std::uint32_t ExpectedPixel(const PngImage& image, const Bytes& plte, const Bytes& trns,
                            std::uint32_t x, std::uint32_t y) {
  const std::uint32_t channels = ChannelsOf(image.colourType);
  const std::uint16_t* samples = &image.samples[(std::size_t{y} * image.width + x) * channels];
  const auto eight = [&](std::uint16_t sample) -> std::uint32_t {
    return image.bitDepth == 16 ? sample >> 8u : sample * 255u / ((1u << image.bitDepth) - 1);
  };
  std::uint32_t r = 0, g = 0, b = 0, a = 255;
  switch (image.colourType) {
    case kPngPalette:
      r = plte[samples[0] * 3u];
      g = plte[samples[0] * 3u + 1];
      b = plte[samples[0] * 3u + 2];
      if (samples[0] < trns.size()) a = trns[samples[0]];
      break;
    case kPngGrey:
    case kPngGreyAlpha:
      r = g = b = eight(samples[0]);
      if (image.colourType == kPngGreyAlpha) a = eight(samples[1]);
      break;
    default:
      r = eight(samples[0]);
      g = eight(samples[1]);
      b = eight(samples[2]);
      if (image.colourType == kPngRgba) a = eight(samples[3]);
  }
  if (!trns.empty() && image.colourType != kPngPalette && KeyOf(image, x, y) == trns) a = 0;
  return a << 24 | r << 16 | g << 8 | b;
}

struct LayoutCase {
  const char* name;
  PngImage image;
  Bytes plte;
  Bytes trns;
};

// A tRNS key of pixel (1, 1), and pixel (2, 1) a near miss: the same but for the lowest bit
// of its first sample, so a comparison of 16-bit samples by their high bytes shows.
LayoutCase Keyed(const char* name, PngImage image) {
  const std::uint32_t channels = ChannelsOf(image.colourType);
  for (std::uint32_t c = 0; c < channels; ++c) {
    image.samples[(image.width + 2) * channels + c] =
        image.samples[(image.width + 1) * channels + c];
  }
  image.samples[(image.width + 2) * channels] ^= 1;
  Bytes key = KeyOf(image, 1, 1);
  return {name, std::move(image), {}, std::move(key)};
}

TEST(PngDecoder, EveryLayoutDecodesToTheValuesItsSamplesMean) {
  // 13 x 9: rows that end inside a byte at every depth, and every Adam7 pass non-empty.
  const LayoutCase cases[] = {
      {"8-bit RGB", Patterned(13, 9, 8, kPngRgb), {}, {}},
      {"8-bit RGBA", Patterned(13, 9, 8, kPngRgba), {}, {}},
      {"16-bit RGB", Patterned(13, 9, 16, kPngRgb), {}, {}},
      {"16-bit RGBA", Patterned(13, 9, 16, kPngRgba), {}, {}},
      {"8-bit grey", Patterned(13, 9, 8, kPngGrey), {}, {}},
      {"16-bit grey", Patterned(13, 9, 16, kPngGrey), {}, {}},
      {"4-bit grey", Patterned(13, 9, 4, kPngGrey), {}, {}},
      {"2-bit grey", Patterned(13, 9, 2, kPngGrey), {}, {}},
      {"1-bit grey", Patterned(13, 9, 1, kPngGrey), {}, {}},
      {"8-bit grey + alpha", Patterned(13, 9, 8, kPngGreyAlpha), {}, {}},
      {"16-bit grey + alpha", Patterned(13, 9, 16, kPngGreyAlpha), {}, {}},
      Keyed("8-bit RGB + tRNS", Patterned(13, 9, 8, kPngRgb)),
      Keyed("16-bit RGB + tRNS", Patterned(13, 9, 16, kPngRgb)),
      Keyed("8-bit grey + tRNS", Patterned(13, 9, 8, kPngGrey)),
      Keyed("16-bit grey + tRNS", Patterned(13, 9, 16, kPngGrey)),
      Keyed("2-bit grey + tRNS", Patterned(13, 9, 2, kPngGrey)),
      {"8-bit palette", Patterned(13, 9, 8, kPngPalette, false, 200), Palette(200), {}},
      {"8-bit palette of all 256 colours",
       Patterned(13, 9, 8, kPngPalette, false, 256),
       Palette(256),
       {}},
      {"4-bit palette + short tRNS",
       Patterned(13, 9, 4, kPngPalette, false, 16),
       Palette(16),
       {0, 128, 255, 7}},
      {"2-bit palette of 3 + tRNS",
       Patterned(13, 9, 2, kPngPalette, false, 3),
       Palette(3),
       {10, 20, 30}},
      {"1-bit palette", Patterned(13, 9, 1, kPngPalette, false, 2), Palette(2), {}},
      {"interlaced 8-bit RGB", Patterned(13, 9, 8, kPngRgb, true), {}, {}},
      {"interlaced 16-bit RGBA", Patterned(13, 9, 16, kPngRgba, true), {}, {}},
      {"interlaced 1-bit grey", Patterned(13, 9, 1, kPngGrey, true), {}, {}},
      Keyed("interlaced 16-bit RGB + tRNS", Patterned(13, 9, 16, kPngRgb, true)),
      {"interlaced 4-bit palette + tRNS",
       Patterned(13, 9, 4, kPngPalette, true, 11),
       Palette(11),
       {0, 99}},
      {"interlaced 1 x 1", Patterned(1, 1, 8, kPngRgba, true), {}, {}},
      {"interlaced 8-bit palette", Patterned(13, 9, 8, kPngPalette, true, 200), Palette(200), {}},
  };
  for (const LayoutCase& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<PngChunk> chunks;
    if (!row.plte.empty()) chunks.push_back({"PLTE", row.plte});
    if (!row.trns.empty()) chunks.push_back({"tRNS", row.trns});
    Gdiplus::PixelBuffer image;
    std::string reason;
    ASSERT_EQ(Gdiplus::DecodePng(test_support::BuildPng(row.image, chunks), image, reason),
              Status::Ok)
        << reason;
    const bool alpha = row.image.colourType == kPngRgba || row.image.colourType == kPngGreyAlpha ||
                       !row.trns.empty();
    EXPECT_EQ(image.Format(), alpha ? PixelFormat32bppARGB : PixelFormat32bppRGB);
    ASSERT_EQ(image.Width(), static_cast<std::int32_t>(row.image.width));
    ASSERT_EQ(image.Height(), static_cast<std::int32_t>(row.image.height));
    for (std::uint32_t y = 0; y < row.image.height; ++y) {
      for (std::uint32_t x = 0; x < row.image.width; ++x) {
        // 32bppRGB's fourth byte is 0xFF as well, so the whole word compares.
        const std::uint32_t actual = *reinterpret_cast<const std::uint32_t*>(
            image.Row(static_cast<std::int32_t>(y)) + x * 4);
        ASSERT_EQ(actual, ExpectedPixel(row.image, row.plte, row.trns, x, y))
            << "at " << x << ", " << y;
      }
    }
  }
}

// A 5 x 3 8-bit RGB image whose pieces a test can damage before they are put together.
struct Pieces {
  PngImage image = Patterned(5, 3, 8, kPngRgb);
  std::vector<PngChunk> beforeData;
  Bytes scanlines = test_support::PngScanlines(image);
  std::function<Bytes(const Bytes&)> compress = [](const Bytes& raw) {
    return test_support::ZlibCompress(raw);
  };
  std::function<void(Bytes&)> finish = [](Bytes&) {};  // damage to the whole file

  Bytes File() const {
    Bytes file = test_support::PngWithData(image, compress(scanlines), beforeData);
    finish(file);
    return file;
  }
};

Bytes Damaged(const std::function<void(Pieces&)>& damage) {
  Pieces pieces;
  damage(pieces);
  return pieces.File();
}

// Each CRC-correct, so only the decoder can tell.
TEST(PngDecoder, DamageInsideTheDataGivesOneLineOfOurOwn) {
  const auto compressedThen = [](std::function<void(Bytes&)> change) {
    return [change](Pieces& p) {
      p.compress = [change](const Bytes& raw) {
        Bytes stream = test_support::ZlibCompress(raw);
        change(stream);
        return stream;
      };
    };
  };
  const struct {
    const char* name;
    std::function<void(Pieces&)> damage;
  } cases[] = {
      {"zlib header of another method", compressedThen([](Bytes& s) { s[0] = 0x79; })},
      {"zlib header check wrong", compressedThen([](Bytes& s) { s[1] ^= 1; })},
      {"deflate block of type 3",
       [](Pieces& p) { p.compress = [](const Bytes&) {
                         return Bytes{0x78, 0x01, 0x07, 0, 0};
                       }; }},
      {"stored block lengths that disagree",
       [](Pieces& p) {
         p.compress = [](const Bytes&) {
           return Bytes{0x78, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00, 0, 0};
         };
       }},
      {"Adler-32 wrong", compressedThen([](Bytes& s) { s.back() ^= 0xFF; })},
      {"filter type 5", [](Pieces& p) { p.scanlines[0] = 5; }},
      {"image data a row short", [](Pieces& p) { p.scanlines.resize(p.scanlines.size() - 16); }},
      {"image data a byte short", [](Pieces& p) { p.scanlines.pop_back(); }},
      {"zlib stream cut short", compressedThen([](Bytes& s) { s.resize(s.size() / 2); })},
      {"palette index past the palette",
       [](Pieces& p) {
         p.image = Patterned(5, 3, 8, kPngPalette, false, 4);
         p.beforeData = {{"PLTE", Palette(4)}};
         p.scanlines = test_support::PngScanlines(p.image);
         p.scanlines[3] = 4;
       }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const Bytes file = Damaged(row.damage);
    Gdiplus::PixelBuffer image;
    std::string reason;
    testing::internal::CaptureStderr();
    const Status status = Gdiplus::DecodePng(file, image, reason);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(status, Status::InvalidParameter);
    EXPECT_TRUE(image.Empty());
    EXPECT_NE(reason, "");
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  }
}

// Damage that leaves every pixel known decodes, as libpng-based readers decode it: data
// past the last row is not read, a tRNS chunk that cannot apply is dropped, and so are an
// ancillary chunk with a wrong CRC and the palette colours no index can reach.
TEST(PngDecoder, DamageOutsideThePixelsStillDecodes) {
  const struct {
    const char* name;
    std::function<void(Pieces&)> damage;
  } cases[] = {
      {"image data a row too long", [](Pieces& p) { p.scanlines.resize(p.scanlines.size() + 16); }},
      {"bytes after the zlib stream",
       [](Pieces& p) {
         p.compress = [](const Bytes& raw) {
           Bytes stream = test_support::ZlibCompress(raw);
           stream.insert(stream.end(), {1, 2, 3});
           return stream;
         };
       }},
      {"RGB tRNS of 4 bytes",
       [](Pieces& p) {
         p.beforeData = {{"tRNS", {0, 1, 0, 2}}};
       }},
      // Both dropped: the tRNS key would make pixel (0, 0) transparent.
      {"tEXt and tRNS chunks with wrong CRCs",
       [](Pieces& p) {
         p.beforeData = {{"tEXt", {'a', 0, 'b'}}, {"tRNS", KeyOf(p.image, 0, 0)}};
         p.finish = [](Bytes& file) {
           const std::size_t textAt = 8 + 25;  // after the signature and IHDR
           file[textAt + 12 + 3 - 1] ^= 1;
           file[textAt + 12 + 3 + 12 + 6 - 1] ^= 1;
         };
       }},
      // Only the colours the indices can reach are used.
      {"1-bit palette image with a PLTE of 256 colours",
       [](Pieces& p) {
         p.image = Patterned(5, 3, 1, kPngPalette, false, 2);
         p.beforeData = {{"PLTE", Palette(256)}};
         p.scanlines = test_support::PngScanlines(p.image);
       }},
      {"interlaced 4-bit palette image with a PLTE of 17 colours",
       [](Pieces& p) {
         p.image = Patterned(5, 3, 4, kPngPalette, true, 16);
         p.beforeData = {{"PLTE", Palette(17)}};
         p.scanlines = test_support::PngScanlines(p.image);
       }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Pieces pieces;
    row.damage(pieces);
    Gdiplus::PixelBuffer image;
    std::string reason;
    testing::internal::CaptureStderr();
    const Status status = Gdiplus::DecodePng(pieces.File(), image, reason);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(status, Status::Ok) << reason;
    Bytes plte;
    for (const PngChunk& chunk : pieces.beforeData) {
      if (chunk.type == "PLTE") plte = chunk.data;
    }
    for (std::uint32_t y = 0; y < pieces.image.height; ++y) {
      for (std::uint32_t x = 0; x < pieces.image.width; ++x) {
        ASSERT_EQ(
            codec_test::PixelAt(image, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)),
            ExpectedPixel(pieces.image, plte, {}, x, y));
      }
    }
  }
}

// Ancillary chunks of every kind that the pixels do not need, large, compressed, many, and
// out of place: none of them is read, so the image decodes as it would without them.
TEST(PngDecoder, MetadataOfAnySizeIsIgnored) {
  const Bytes megabyte(std::size_t{1} << 20, 'x');
  Bytes zText = {'k', 0, 0};
  const Bytes inflating = test_support::ZlibCompress(Bytes(std::size_t{16} << 20, 0));
  zText.insert(zText.end(), inflating.begin(), inflating.end());
  Bytes iText = {'k', 0, 1, 0, 0, 0};
  iText.insert(iText.end(), inflating.begin(), inflating.end());
  Bytes profile = {'p', 0, 0};
  profile.insert(profile.end(), inflating.begin(), inflating.end());

  Pieces pieces;
  pieces.beforeData = {{"gAMA", {0, 0, 0, 1}}, {"iCCP", profile},  {"tEXt", megabyte},
                       {"eXIf", megabyte},     {"sPLT", megabyte}, {"tIME", {1}},
                       {"prVt", megabyte},     {"pHYs", {}}};
  for (int i = 0; i < 200; ++i) {
    pieces.beforeData.push_back({"zTXt", zText});
    pieces.beforeData.push_back({"iTXt", iText});
  }
  for (int i = 0; i < 3000; ++i) pieces.beforeData.push_back({"tEXt", {'a', 0, 'b'}});
  Bytes file = pieces.File();
  // The same again after the image data, before IEND.
  const std::vector<PngChunk> after = {
      {"zTXt", zText}, {"tRNS", {0, 1, 0, 2, 0, 3}}, {"tEXt", megabyte}};
  Bytes trailer = test_support::PngOf(after);
  file.insert(file.end() - 12, trailer.begin() + 8, trailer.end());

  Gdiplus::PixelBuffer image;
  std::string reason;
  ASSERT_EQ(Gdiplus::DecodePng(file, image, reason), Status::Ok) << reason;
  EXPECT_EQ(image.Format(), PixelFormat32bppRGB);
  for (std::uint32_t y = 0; y < pieces.image.height; ++y) {
    for (std::uint32_t x = 0; x < pieces.image.width; ++x) {
      ASSERT_EQ(
          codec_test::PixelAt(image, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)),
          ExpectedPixel(pieces.image, {}, {}, x, y));
    }
  }
}

}  // namespace
