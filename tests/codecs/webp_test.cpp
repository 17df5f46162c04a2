// WebP in and out: the decoder against libwebp's own simple decoder and against the pictures
// the files were made from, an animation's first frame on its canvas, refusals with one line;
// the encoder's files read back exactly (lossless) or closely (lossy), alpha kept.

#include <gtest/gtest.h>

#include <webp/decode.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/codecs/decode_failure.h"
#include "app/codecs/webp_decoder.h"
#include "app/codecs/webp_encoder.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/support/webp_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using codec_test::Decoded;
using Gdiplus::PixelBuffer;
using Gdiplus::Status;
using test_support::Picture;

// Runs pictures held as 32-bit ARGB values through WebP files and compares what comes back pixel
// by pixel. Pattern and Smooth make the source pictures; the decoder tests turn them into files
// with the shared builder, while the encoder tests copy them into a PixelBuffer with BufferOf and
// write them with EncodeWebp. Either way the file then goes through DecodeWebp, which keeps
// status, image and reason together so that a failed check can print the reason. The refusal tests
// patch built files at fixed byte offsets, and no state is shared between tests.
Decoded DecodeWebp(const Bytes& file) {
  Decoded decoded;
  decoded.status = Gdiplus::DecodeWebp(file, decoded.image, decoded.reason);
  return decoded;
}

// Colours that change from pixel to pixel; alpha from 1 to 255 when asked, else opaque.
Picture Pattern(std::int32_t width, std::int32_t height, bool alpha) {
  Picture picture = Picture::Filled(width, height, 0);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // The remainder is 0 to 254, so adding 1 keeps alpha off 0: x = 7, y = 0 gives 259 % 255 =
      // 4, hence alpha 5. That matters because libwebp may change the colours under alpha 0 unless
      // told to be exact.
      const std::uint32_t a = alpha ? 1 + static_cast<std::uint32_t>(x * 37 + y * 11) % 255 : 255;
      // In the blue term the product is taken before the mask: x = 28, y = 12 gives 28 ^ 12 = 16,
      // then 80.
      picture.Set(x, y,
                  a << 24 | static_cast<std::uint32_t>(x * 9) << 16 |
                      static_cast<std::uint32_t>(y * 13) << 8 |
                      static_cast<std::uint32_t>((x ^ y) * 5 & 0xFF));
    }
  }
  return picture;
}

// A smooth picture, which lossy compression keeps closely.
Picture Smooth(std::int32_t width, std::int32_t height, std::uint32_t alpha) {
  Picture picture = Picture::Filled(width, height, 0);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // Dividing by the full width keeps each ramp below 255: at 64 wide the last column's red is
      // 255 * 63 / 64 = 251. Blue stays at 0x80 throughout.
      picture.Set(x, y,
                  alpha << 24 | static_cast<std::uint32_t>(255 * x / width) << 16 |
                      static_cast<std::uint32_t>(255 * y / height) << 8 | 0x80);
    }
  }
  return picture;
}

// A failed ASSERT returns from this function only, so a wrong picture reports its first differing
// pixel and the calling test goes on. The sizes are compared first because the loops read the
// image at the picture's coordinates.
void ExpectPixels(const PixelBuffer& image, const Picture& picture) {
  ASSERT_EQ(image.Width(), picture.width);
  ASSERT_EQ(image.Height(), picture.height);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x) {
      ASSERT_EQ(codec_test::PixelAt(image, x, y), picture.At(x, y)) << x << ", " << y;
    }
  }
}

PixelBuffer BufferOf(const Picture& picture, Gdiplus::PixelFormat format) {
  PixelBuffer image;
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(PixelBuffer::Allocate(picture.width, picture.height, format, PixelBuffer::Fill::Zeroed,
                                  image),
            Status::Ok);
  const std::int32_t step = Gdiplus::GetPixelFormatSize(format) / 8;
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x) {
      const std::uint32_t pixel = picture.At(x, y);
      std::uint8_t* p = image.Row(y) + x * step;
      // Lowest byte first gives the order blue, green, red, alpha: 0x80402010 is stored as 10 20
      // 40 80 in hex. With a step of 3 the alpha is dropped; 32bppRGB still receives it in its
      // fourth byte, so the encoder tests can see whether that byte is ignored.
      for (int i = 0; i < step; ++i) p[i] = static_cast<std::uint8_t>(pixel >> (8 * i));
    }
  }
  return image;
}

TEST(WebpDecoder, DecodesStillImagesAsTheyWereMadeAndAsLibwebpDecodesThem) {
  const struct {
    const char* name;
    bool lossless;
    bool alpha;
  } forms[] = {{"lossless with alpha", true, true},
               {"lossless opaque", true, false},
               {"lossy with alpha", false, true},
               {"lossy opaque", false, false}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    // Neither side is a multiple of the 16-pixel blocks lossy WebP works in, so the last blocks of
    // rows and columns are cut by the picture's edge.
    const Picture picture = Pattern(29, 13, form.alpha);
    const Bytes file = test_support::BuildWebp(picture, {.lossless = form.lossless});
    const Decoded decoded = DecodeWebp(file);
    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    EXPECT_EQ(decoded.image.Format(),
              form.alpha ? Gdiplus::PixelFormat32bppARGB : Gdiplus::PixelFormat32bppRGB);
    codec_test::TouchEveryPixel(decoded.image);
    // Lossy files cannot be held against the source picture; for them the comparison with libwebp
    // below is the exact one.
    if (form.lossless) ExpectPixels(decoded.image, picture);
    // The library's own decoder, to the byte.
    int width = 0, height = 0;
    // The result is packed without row padding, which lets one index walk the whole picture. It
    // belongs to the caller and has to be released with WebPFree.
    std::uint8_t* reference = WebPDecodeBGRA(file.data(), file.size(), &width, &height);
    ASSERT_NE(reference, nullptr);
    Picture expected = Picture::Filled(width, height, 0);
    for (std::int32_t i = 0; i < width * height; ++i) {
      const std::uint8_t* p = reference + 4 * i;
      expected.pixels[static_cast<std::size_t>(i)] =
          std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }
    // The pixels have been copied into expected by now, so the buffer can go before a comparison
    // that may fail.
    WebPFree(reference);
    ExpectPixels(decoded.image, expected);
  }
}

// The canvas is the image; the first frame lies at its offset on transparent black, and the
// frames after it are not read.
TEST(WebpDecoder, DecodesAnAnimationsFirstFrameOnItsCanvas) {
  const Picture first = Pattern(8, 6, true);
  // WebP stores frame offsets halved, so they must be even, as 4 and 2 are. The second frame
  // covers the whole canvas in opaque green: had it been drawn, no expected pixel would survive.
  const Bytes file = test_support::BuildAnimatedWebp(
      20, 12, {{first, 4, 2}, {Picture::Filled(20, 12, 0xFF00FF00), 0, 0}});
  const Decoded decoded = DecodeWebp(file);
  ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
  ASSERT_EQ(decoded.image.Format(), Gdiplus::PixelFormat32bppARGB);
  Picture expected = Picture::Filled(20, 12, 0);
  for (std::int32_t y = 0; y < first.height; ++y) {
    for (std::int32_t x = 0; x < first.width; ++x) expected.Set(x + 4, y + 2, first.At(x, y));
  }
  ExpectPixels(decoded.image, expected);
  // Routed by its first bytes.
  EXPECT_EQ(codec_test::Decode(file).status, Status::Ok);
}

TEST(WebpDecoder, RefusesDamagedFilesWithOneLineAndNoImage) {
  const Bytes lossy = test_support::BuildWebp(Pattern(40, 30, true));
  const Bytes lossless = test_support::BuildWebp(Pattern(40, 30, true), {.lossless = true});
  std::vector<std::pair<std::string, Bytes>> cases;
  for (const auto& [name, file] : {std::pair{"lossy", lossy}, std::pair{"lossless", lossless}}) {
    // Every cut of the first 64 bytes, then a few further in.
    for (std::size_t cut = 12; cut < file.size(); cut += cut < 64 ? 1 : file.size() / 7) {
      cases.emplace_back(std::string(name) + " cut at " + std::to_string(cut),
                         Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    Bytes longer = file;
    // Offset 4 holds the RIFF size, which counts the bytes after the first 8. An intact file would
    // say size - 8, so this claims 108 bytes that are not there.
    test_support::SetLittleEndian32(longer, 4, static_cast<std::uint32_t>(file.size() + 100));
    cases.emplace_back(std::string(name) + ", RIFF size past the end", longer);
    Bytes shorter = file;
    // A size of 20 ends the RIFF data at byte 28: 4 bytes of "WEBP", 8 of chunk header, and 8 of
    // the first chunk's contents.
    test_support::SetLittleEndian32(shorter, 4, 20);
    cases.emplace_back(std::string(name) + ", RIFF size inside the first chunk", shorter);
  }
  Bytes zeroWidth = test_support::BuildWebp(Pattern(40, 30, false));
  // The offsets below hold only if the lossy chunk comes first, which is why the picture is
  // opaque. Its contents start at 20; 3 bytes of frame tag and 3 of start code put the width at
  // 26.
  ASSERT_EQ(std::string(zeroWidth.begin() + 12, zeroWidth.begin() + 16), "VP8 ");
  zeroWidth[26] = 0;  // the key frame's width, after its tag and start code
  zeroWidth[27] = 0;
  cases.emplace_back("lossy frame 0 pixels wide", zeroWidth);
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    const Decoded decoded = DecodeWebp(file);
    // The exact status is left open, since the kinds of damage need not fail alike.
    EXPECT_NE(decoded.status, Status::Ok);
    EXPECT_TRUE(decoded.image.Empty());
    EXPECT_FALSE(decoded.reason.empty());
    EXPECT_EQ(decoded.reason.find('\n'), std::string::npos) << decoded.reason;
  }
}

// An animation's canvas is 24-bit a side: 16000 x 16000 is refused from the header alone.
TEST(WebpDecoder, RefusesACanvasPastThePixelLimitBeforeAllocating) {
  Bytes file = test_support::BuildAnimatedWebp(
      4, 4, {{Pattern(4, 4, false), 0, 0}, {Pattern(4, 4, true), 0, 0}});
  // The patch below relies on VP8X being the first chunk, with its contents at byte 20 and so the
  // sizes at 24 and 27.
  ASSERT_EQ(std::string(file.begin() + 12, file.begin() + 16), "VP8X");
  // VP8X: flags (4 bytes), then width - 1 and height - 1 in 24 bits each.
  for (int i = 0; i < 3; ++i) {
    // 15999 is 0x3E7F, written as 7F 3E 00. The frames stay 4 x 4; only the claimed canvas grows,
    // to 256,000,000 pixels.
    file[24 + i] = static_cast<std::uint8_t>(15999 >> (8 * i));
    file[27 + i] = static_cast<std::uint8_t>(15999 >> (8 * i));
  }
  const Decoded decoded = DecodeWebp(file);
  EXPECT_EQ(decoded.status, Status::ValueOverflow);
  // The text must name 16000, not the stored 15999, so the decoder has to add the 1 back before it
  // reports.
  EXPECT_EQ(decoded.reason, Gdiplus::PixelLimitReason(16000, 16000));
}

Bytes EncodeWebp(const PixelBuffer& image, const Gdiplus::WebpEncoderOptions& options) {
  Bytes file;
  std::string reason;
  EXPECT_EQ(Gdiplus::EncodeWebp(image, options, file, reason), Status::Ok) << reason;
  return file;
}

TEST(WebpEncoder, LosslessKeepsEveryPixelColoursUnderTransparencyToo) {
  Picture picture = Pattern(33, 17, true);
  // Row 3 becomes fully transparent with colours 0x123456 to 0x123476. By default libwebp is free
  // to discard such colours, so the row comes back intact only if the encoder asks for exactness.
  for (std::int32_t x = 0; x < picture.width; ++x) picture.Set(x, 3, 0x00123456u + x);
  for (const Gdiplus::PixelFormat format :
       {Gdiplus::PixelFormat24bppRGB, Gdiplus::PixelFormat32bppRGB,
        Gdiplus::PixelFormat32bppARGB}) {
    SCOPED_TRACE(format);
    const PixelBuffer image = BufferOf(picture, format);
    const Decoded decoded = DecodeWebp(EncodeWebp(image, {.lossless = true}));
    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    Picture expected = picture;
    if (format != Gdiplus::PixelFormat32bppARGB) {
      // The two RGB formats carry no alpha, so every pixel must come back opaque: 0x00123456 is
      // expected as 0xFF123456.
      for (std::uint32_t& pixel : expected.pixels) pixel |= 0xFF000000;
    }
    ExpectPixels(decoded.image, expected);
  }
}

TEST(WebpEncoder, LossyKeepsAlphaAndComesCloseAtAQuality) {
  for (const std::uint32_t alpha : {0xFFu, 0x80u}) {
    SCOPED_TRACE(alpha);
    const Picture picture = Smooth(64, 48, alpha);
    const PixelBuffer image = BufferOf(picture, Gdiplus::PixelFormat32bppARGB);
    const Bytes usual = EncodeWebp(image, {});
    const Bytes worst = EncodeWebp(image, {.quality = 1});
    // The sizes differ only if the quality setting really reaches the compressor.
    EXPECT_GT(usual.size(), worst.size());
    const Decoded decoded = DecodeWebp(usual);
    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    // An opaque image is written without alpha.
    EXPECT_EQ(decoded.image.Format(),
              alpha == 0xFF ? Gdiplus::PixelFormat32bppRGB : Gdiplus::PixelFormat32bppARGB);
    int largest = 0;
    for (std::int32_t y = 0; y < picture.height; ++y) {
      for (std::int32_t x = 0; x < picture.width; ++x) {
        const std::uint32_t got = codec_test::PixelAt(decoded.image, x, y);
        // Alpha must be exact even in a lossy file; only the three colour channels, at shifts 0, 8
        // and 16, get a tolerance.
        EXPECT_EQ(got >> 24, alpha);
        for (int shift = 0; shift < 24; shift += 8) {
          largest =
              std::max(largest, std::abs(static_cast<int>((got >> shift) & 0xFF) -
                                         static_cast<int>((picture.At(x, y) >> shift) & 0xFF)));
        }
      }
    }
    // One bound for the worst channel of the whole picture: 0x80 read back as 0x8C just passes,
    // 0x8D fails.
    EXPECT_LE(largest, 12);
  }
}

TEST(WebpEncoder, RefusesWhatABitstreamCannotHoldBeforeAnyWork) {
  std::string reason;
  // 16383 is the largest side that fits WebP's 14 bits, and 16383 * 8192 = 134,209,536 stays just
  // under 2^27 pixels. One more in width must fail, as the first pair below shows.
  EXPECT_EQ(Gdiplus::CheckWebpEncodable(16383, 8192, reason), Status::Ok);
  for (const auto& [width, height] : {std::pair{16384, 1}, std::pair{1, 16384}, std::pair{0, 1}}) {
    EXPECT_EQ(Gdiplus::CheckWebpEncodable(width, height, reason), Status::ValueOverflow);
    EXPECT_NE(reason.find("more than WebP holds"), std::string::npos) << reason;
  }
  const PixelBuffer image = BufferOf(Pattern(4, 4, false), Gdiplus::PixelFormat32bppRGB);
  Bytes file;
  // The values on either side of the range 1 to 100; the file must stay empty when they are
  // refused.
  for (const int quality : {0, 101}) {
    EXPECT_EQ(Gdiplus::EncodeWebp(image, {.quality = quality}, file, reason),
              Status::InvalidParameter);
    EXPECT_TRUE(file.empty());
  }
}

}  // namespace
