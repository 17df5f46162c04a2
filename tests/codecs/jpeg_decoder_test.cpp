// The JPEG decoder against the toolkit's reader, which it replaced: both run the same
// libjpeg-turbo, so every pixel must come out the same, damaged files included. Then what it
// refuses, and that it never prints.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include "app/codecs/decode_failure.h"
#include "app/codecs/jpeg_decoder.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/support/jpeg_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Gdiplus::PixelFormat24bppRGB;
using Gdiplus::PixelFormat32bppRGB;
using Gdiplus::Status;
using test_support::BuildJpeg;
using test_support::JpegColour;

using codec_test::Decoded;

// The decoder itself, not the codec that routes to it.
Decoded DecodeJpeg(const Bytes& file) {
  Decoded decoded;
  decoded.status = Gdiplus::DecodeJpeg(file, decoded.image, decoded.reason);
  return decoded;
}

// fromRawData does not copy, so the file must stay alive during the call; the returned image no
// longer depends on it. Naming the format keeps Qt from trying other readers. RGB32 gives grey and
// CMYK files the same 0xFFRRGGBB form that PixelAt returns, and a failed read stays a null image,
// which the caller checks.
QImage ToolkitDecode(const Bytes& file) {
  return QImage::fromData(QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                                  static_cast<qsizetype>(file.size())),
                          "jpeg")
      .convertToFormat(QImage::Format_RGB32);
}

// Takes the file by value, so the caller's copy stays whole. The size must not exceed the file's,
// or resize would append zeros instead of cutting.
Bytes Cut(Bytes file, std::size_t size) {
  file.resize(size);
  return file;
}

Bytes WithGarbageAfterTheEnd(Bytes file) {
  file.insert(file.end(), 300, 0xA5);
  // After the filler come a start-of-image marker and the marker of a frame header, which a reader
  // that searched on past the end of the image would find.
  file.insert(file.end(), {0xFF, 0xD8, 0xFF, 0xC0});
  return file;
}

TEST(JpegDecoder, DecodesEveryPixelAsTheToolkitsReader) {
  // Neither 45 nor 29 is a multiple of 8 or 16, so the blocks at the right and bottom edges are
  // only partly used, and their surplus samples must not show in the image.
  const Bytes colour = BuildJpeg(45, 29);
  const Bytes progressive = BuildJpeg(45, 29, {.progressive = true});
  const struct {
    const char* name;
    Bytes file;
    Gdiplus::PixelFormat format;
  } cases[] = {
      {"grey", BuildJpeg(45, 29, {.colour = JpegColour::Grey, .hSampling = 1, .vSampling = 1}),
       PixelFormat24bppRGB},
      {"4:2:0, odd size", colour, PixelFormat32bppRGB},
      {"4:4:4", BuildJpeg(45, 29, {.hSampling = 1, .vSampling = 1}), PixelFormat32bppRGB},
      {"4:2:2", BuildJpeg(45, 29, {.hSampling = 2, .vSampling = 1}), PixelFormat32bppRGB},
      {"RGB without the colour transform", BuildJpeg(45, 29, {.colour = JpegColour::Rgb}),
       PixelFormat32bppRGB},
      {"progressive", progressive, PixelFormat32bppRGB},
      {"progressive grey", BuildJpeg(45, 29, {.colour = JpegColour::Grey, .progressive = true}),
       PixelFormat24bppRGB},
      {"restart markers", BuildJpeg(45, 29, {.restartInterval = 2}), PixelFormat32bppRGB},
      {"1 x 1", BuildJpeg(1, 1), PixelFormat32bppRGB},
      {"one row of 1001 pixels", BuildJpeg(1001, 1, {.colour = JpegColour::Grey}),
       PixelFormat24bppRGB},
      {"Adobe CMYK", BuildJpeg(45, 29, {.colour = JpegColour::Cmyk}), PixelFormat32bppRGB},
      {"Adobe YCCK", BuildJpeg(45, 29, {.colour = JpegColour::Ycck}), PixelFormat32bppRGB},
      {"CMYK without an Adobe marker",
       BuildJpeg(45, 29, {.colour = JpegColour::Cmyk, .adobeMarker = false}), PixelFormat32bppRGB},
      // Damaged files: the library warns and fills in what is missing.
      {"cut inside its data", Cut(colour, colour.size() * 2 / 3), PixelFormat32bppRGB},
      {"progressive cut inside its scans", Cut(progressive, progressive.size() * 2 / 3),
       PixelFormat32bppRGB},
      {"garbage after the end", WithGarbageAfterTheEnd(colour), PixelFormat32bppRGB},
  };
  for (const auto& [name, file, format] : cases) {
    SCOPED_TRACE(name);
    const Decoded decoded = DecodeJpeg(file);
    const QImage expected = ToolkitDecode(file);
    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    // Two failures must not count as agreement: the toolkit has to decode the file as well,
    // damaged or not, before the pixels are compared.
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(decoded.image.Format(), format);
    ASSERT_EQ(decoded.image.Width(), expected.width());
    ASSERT_EQ(decoded.image.Height(), expected.height());
    codec_test::TouchEveryPixel(decoded.image);
    int differing = 0;
    for (std::int32_t y = 0; y < expected.height(); ++y) {
      for (std::int32_t x = 0; x < expected.width(); ++x) {
        // The comparison adds 0 or 1, so a bad decode reports one count out of 45 * 29 = 1305
        // pixels and not a message for each pixel.
        differing += codec_test::PixelAt(decoded.image, x, y) != expected.pixel(x, y);
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST(JpegDecoder, RefusesWithOneLine) {
  Bytes overLimit = BuildJpeg(16, 16);
  test_support::SetJpegFrameSize(overLimit, 65000, 65000);
  // The 10 scans of a common progression. The first is DC only, one coefficient a block; the
  // last refines 63 of them in the brightness blocks, 2/3 of all (4:2:0).
  const Bytes progressive = BuildJpeg(64, 64, {.progressive = true});
  Bytes tooManyScans = progressive;
  test_support::RepeatScan(tooManyScans, 0, Gdiplus::kMaxJpegScans - 9);
  // The progression itself makes 2.66 of the 16 passes (it refines brightness twice); each
  // repeat 0.66 more: (16 - 2.66) / 0.66 = 20.3.
  Bytes tooManyPasses = progressive;
  test_support::RepeatScan(tooManyPasses, 9, 21);
  // Exactly the pixel limit passes the size check: this file fails only once decoding starts,
  // at its first scan's Huffman table, which it never defines (nothing of the image is read).
  Bytes atLimit = BuildJpeg(16, 16, {.colour = test_support::JpegColour::Grey});
  test_support::SetJpegFrameSize(atLimit, 16384, 8192);
  for (std::size_t at = 0; at + 6 < atLimit.size(); ++at) {
    if (atLimit[at] == 0xFF && atLimit[at + 1] == 0xDA) {
      atLimit[at + 6] = 0x33;  // the first component's DC and AC tables: 3, not defined
      break;
    }
  }
  Bytes noWidth = BuildJpeg(16, 16);
  test_support::SetJpegFrameSize(noWidth, 0, 16);
  const Bytes colour = BuildJpeg(16, 16);
  const struct {
    const char* name;
    Bytes file;
    Status status;
    std::string reason;
  } cases[] = {
      {"frame over the pixel limit", overLimit, Status::ValueOverflow,
       Gdiplus::PixelLimitReason(65000, 65000)},
      {"frame at the pixel limit", atLimit, Status::InvalidParameter,
       "cannot decode the JPEG data: Huffman table 0x03 was not defined"},
      {"one scan too many", tooManyScans, Status::InvalidParameter, "JPEG with too many scans"},
      {"one refinement too many", tooManyPasses, Status::InvalidParameter,
       "JPEG with too many scans"},
      {"width 0", noWidth, Status::InvalidParameter,
       "cannot decode the JPEG data: Empty JPEG image (DNL not supported)"},
      {"cut before its first scan", Cut(colour, 200), Status::InvalidParameter,
       "cannot decode the JPEG data: Invalid JPEG file structure: missing SOS marker"},
      {"nothing after the start marker", Bytes{0xFF, 0xD8}, Status::InvalidParameter,
       "cannot decode the JPEG data: JPEG datastream contains no image"},
  };
  for (const auto& [name, file, status, reason] : cases) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    const Decoded decoded = DecodeJpeg(file);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(decoded.status, status);
    EXPECT_EQ(decoded.reason, reason);
    EXPECT_TRUE(decoded.image.Empty());
  }
}

TEST(JpegDecoder, TakesScansUpToTheLimitsAndWarnsInSilence) {
  const Bytes progressive = BuildJpeg(64, 64, {.progressive = true});
  Bytes manyScans = progressive;
  // Ten scans and kMaxJpegScans - 10 more make exactly kMaxJpegScans, which must still be
  // accepted; one more is refused in the test above.
  test_support::RepeatScan(manyScans, 0, Gdiplus::kMaxJpegScans - 10);
  Bytes manyPasses = progressive;
  // 2.66 + 20 * 0.66 = 15.86 passes, the last whole repeat that stays under 16.
  test_support::RepeatScan(manyPasses, 9, 20);
  // Each file is taken by value because the next line shortens it.
  for (Bytes file : {manyScans, manyPasses}) {
    file.resize(file.size() - 40);  // and cut short, for one more warning
    testing::internal::CaptureStderr();
    const Decoded decoded = DecodeJpeg(file);
    // Ends the capture before the status is asserted: a failing ASSERT returns at once and would
    // otherwise leave stderr captured for the tests that follow.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    codec_test::TouchEveryPixel(decoded.image);
  }
}

}  // namespace
