// The JPEG encoder: files our decoder reads back close to what was written in every form
// (sampling, progressive, quality), the frame they say they are, transparency refused or laid
// over the background, and sizes refused before any work.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/codecs/jpeg_decoder.h"
#include "app/codecs/jpeg_encoder.h"
#include "tests/codecs/codec_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Gdiplus::ChromaSubsampling;
using Gdiplus::JpegEncoderOptions;
using Gdiplus::PixelBuffer;
using Gdiplus::PixelFormat;
using Gdiplus::Status;

// Smooth colour gradients in every channel, what JPEG keeps well; alpha as given.
PixelBuffer Gradient(std::int32_t width, std::int32_t height, PixelFormat format,
                     std::uint8_t alpha = 0xFF) {
  PixelBuffer image;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns one.
  EXPECT_EQ(PixelBuffer::Allocate(width, height, format, PixelBuffer::Fill::Zeroed, image),
            Status::Ok);
  const std::int32_t step = Gdiplus::GetPixelFormatSize(format) / 8;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint8_t* p = image.Row(y) + x * step;
      // Blue grows to the right, green downwards, and red falls towards the bottom right corner,
      // so swapped channels or axes show as large differences. At 37 x 21 the last pixel holds 255
      // * 36 / 37 = 248, 255 * 20 / 21 = 242 and 255 - 255 * 56 / 58 = 9.
      p[0] = static_cast<std::uint8_t>(255 * x / width);
      p[1] = static_cast<std::uint8_t>(255 * y / height);
      p[2] = static_cast<std::uint8_t>(255 - 255 * (x + y) / (width + height));
      // With three bytes a pixel, p[3] would belong to the next pixel or lie past the last one of
      // the row.
      if (step == 4) p[3] = alpha;
    }
  }
  return image;
}

Bytes Encode(const PixelBuffer& image, const JpegEncoderOptions& options = {}) {
  Bytes file;
  std::string reason;
  EXPECT_EQ(Gdiplus::EncodeJpeg(image, options, file, reason), Status::Ok) << reason;
  return file;
}

// The largest difference of a colour channel between `image` and `file` read back.
int LargestDifference(const PixelBuffer& image, const Bytes& file) {
  const codec_test::Decoded decoded = codec_test::Decode(file);
  EXPECT_EQ(decoded.status, Status::Ok) << decoded.reason;
  EXPECT_EQ(decoded.image.Width(), image.Width());
  EXPECT_EQ(decoded.image.Height(), image.Height());
  // 256 is one more than two channel values can differ, so an upper bound in the caller fails too.
  if (decoded.status != Status::Ok) return 256;
  int largest = 0;
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    for (std::int32_t x = 0; x < image.Width(); ++x) {
      const std::uint32_t want = codec_test::PixelAt(image, x, y);
      const std::uint32_t got = codec_test::PixelAt(decoded.image, x, y);
      EXPECT_EQ(got >> 24, 0xFFu);
      // Shifts 0, 8 and 16 take blue, green and red; alpha, at 24, has its own check above.
      for (int shift = 0; shift < 24; shift += 8) {
        largest = std::max(largest, std::abs(static_cast<int>((want >> shift) & 0xFF) -
                                             static_cast<int>((got >> shift) & 0xFF)));
      }
    }
  }
  return largest;
}

// The start-of-frame marker's type (0xC0 baseline, 0xC2 progressive) and the first
// component's sampling byte (horizontal << 4 | vertical).
struct Frame {
  int marker = 0;
  int sampling = 0;
  int components = 0;
};

// Steps from segment to segment by their lengths up to the frame header. It knows only the two
// frame types above and has to meet one before the scan data, which has no length to step over.
Frame FrameOf(const Bytes& file) {
  for (std::size_t at = 2; at + 4 <= file.size();) {
    if (file[at] != 0xFF) break;
    const int marker = file[at + 1];
    // Big endian, counting its own two bytes but not the two of the marker: 0x00 0x10 means 16,
    // and the next marker is 18 bytes on.
    const std::size_t length = std::size_t{file[at + 2]} << 8 | file[at + 3];
    if (marker == 0xC0 || marker == 0xC2) {
      // Marker, length, precision, height, width, then the component count and the first
      // component's identifier and sampling.
      return {marker, file.at(at + 11), file.at(at + 9)};
    }
    at += 2 + length;
  }
  ADD_FAILURE() << "no frame header";
  return {};
}

TEST(JpegEncoder, ReadsBackCloseToTheImageInEveryForm) {
  const struct {
    const char* name;
    ChromaSubsampling subsampling;
    int sampling;
  } samplings[] = {{"4:4:4", ChromaSubsampling::Full444, 0x11},
                   {"4:2:2", ChromaSubsampling::Horizontal422, 0x21},
                   {"4:2:0", ChromaSubsampling::Both420, 0x22}};
  // Odd sizes: partial blocks and partial chroma pairs along both edges.
  const PixelBuffer image = Gradient(37, 21, Gdiplus::PixelFormat32bppARGB);
  for (const auto& sampling : samplings) {
    for (const bool progressive : {false, true}) {
      SCOPED_TRACE(std::string(sampling.name) + (progressive ? ", progressive" : ""));
      const Bytes file =
          Encode(image, {.subsampling = sampling.subsampling, .progressive = progressive});
      // The header is checked as well as the pixels, because a file written without regard to the
      // options could still read back close.
      const Frame frame = FrameOf(file);
      EXPECT_EQ(frame.marker, progressive ? 0xC2 : 0xC0);
      EXPECT_EQ(frame.sampling, sampling.sampling);
      EXPECT_EQ(frame.components, 3);
      EXPECT_LE(LargestDifference(image, file), 12);
    }
  }
}

TEST(JpegEncoder, TakesEveryPixelFormatAndQualityTradesSizeForFidelity) {
  for (const PixelFormat format : {Gdiplus::PixelFormat24bppRGB, Gdiplus::PixelFormat32bppRGB,
                                   Gdiplus::PixelFormat32bppARGB}) {
    SCOPED_TRACE(format);
    const PixelBuffer image = Gradient(64, 48, format);
    // Full chroma as well as quality 100, so that averaged chroma adds nothing to the loss: hence
    // a bound of 3 here against 12 for the defaults.
    const Bytes best = Encode(image, {.quality = 100, .subsampling = ChromaSubsampling::Full444});
    const Bytes usual = Encode(image);
    const Bytes worst = Encode(image, {.quality = 1});
    EXPECT_LE(LargestDifference(image, best), 3);
    EXPECT_LE(LargestDifference(image, usual), 12);
    EXPECT_GT(LargestDifference(image, worst), 12);
    EXPECT_GT(best.size(), usual.size());
    EXPECT_GT(usual.size(), worst.size());
  }
}

// JPEG has no alpha: without a background a translucent image is refused, however little;
// with one, each pixel is laid over it by its alpha.
TEST(JpegEncoder, RefusesTransparencyOrLaysItOverTheBackground) {
  PixelBuffer almost = Gradient(16, 16, Gdiplus::PixelFormat32bppARGB);
  // The alpha byte of the last pixel in the last row, one below opaque: a check that ends early or
  // tolerates small differences would miss it.
  almost.Row(15)[15 * 4 + 3] = 0xFE;
  // Filled beforehand, so that finding it empty below proves that a refusal clears it.
  Bytes file{1, 2, 3};
  std::string reason;
  EXPECT_EQ(Gdiplus::EncodeJpeg(almost, {}, file, reason), Status::InvalidParameter);
  EXPECT_EQ(reason, Gdiplus::JpegAlphaReason());
  EXPECT_TRUE(file.empty());

  // Alpha 0 must give the background alone, 0x80 a mix and 0xFF the image alone. The background is
  // 0xRRGGBB; 0xFF8000 differs in each channel, so a wrong channel order shows.
  const struct {
    std::uint8_t alpha;
    std::uint32_t background;
  } cases[] = {{0, 0xFF8000}, {0x80, 0xFFFFFF}, {0xFF, 0x000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alpha);
    PixelBuffer image;
    ASSERT_EQ(PixelBuffer::Allocate(16, 16, Gdiplus::PixelFormat32bppARGB,
                                    PixelBuffer::Fill::Zeroed, image),
              Status::Ok);
    for (std::int32_t y = 0; y < 16; ++y) {
      for (std::int32_t x = 0; x < 16; ++x) {
        std::uint8_t* p = image.Row(y) + x * 4;
        p[0] = 0x20, p[1] = 0x40, p[2] = 0xC0, p[3] = c.alpha;  // B, G, R, A
      }
    }
    const Bytes flattened = Encode(image, {.quality = 100, .background = c.background});
    const codec_test::Decoded decoded = codec_test::Decode(flattened);
    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    // Blends in integers, the 127 rounding to nearest. Blue 0x20 at alpha 0x80 over white: (32 *
    // 128 + 255 * 127 + 127) / 255 = 143.
    const auto over = [&](int colour, int shift) {
      const int back = static_cast<int>((c.background >> shift) & 0xFF);
      return (colour * c.alpha + back * (255 - c.alpha) + 127) / 255;
    };
    // The image is one flat colour, so one pixel stands for all of them.
    const std::uint32_t got = codec_test::PixelAt(decoded.image, 8, 8);
    EXPECT_NEAR(static_cast<int>((got >> 16) & 0xFF), over(0xC0, 16), 2);
    EXPECT_NEAR(static_cast<int>((got >> 8) & 0xFF), over(0x40, 8), 2);
    EXPECT_NEAR(static_cast<int>(got & 0xFF), over(0x20, 0), 2);
  }
}

TEST(JpegEncoder, RefusesWhatAFrameCannotHoldBeforeAnyWork) {
  std::string reason;
  // The widest frame accepted, at 134209500 pixels just under the 16384 x 8192 = 134217728 that
  // the decoder takes.
  EXPECT_EQ(Gdiplus::CheckJpegEncodable(65500, 2049, reason), Status::Ok);
  // The other side is 1, so only the long side can be the cause, not the pixel count. A zero side
  // gets the same status and wording.
  for (const auto& [width, height] : {std::pair{65501, 1}, std::pair{1, 65501}, std::pair{0, 5}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    EXPECT_EQ(Gdiplus::CheckJpegEncodable(width, height, reason), Status::ValueOverflow);
    EXPECT_NE(reason.find("more than JPEG holds"), std::string::npos) << reason;
  }
  const PixelBuffer image = Gradient(8, 8, Gdiplus::PixelFormat24bppRGB);
  Bytes file;
  // The nearest values outside 1 to 100, both ends of which are encoded in a test above.
  for (const int quality : {0, 101}) {
    EXPECT_EQ(Gdiplus::EncodeJpeg(image, {.quality = quality}, file, reason),
              Status::InvalidParameter);
    EXPECT_NE(reason.find(std::to_string(quality)), std::string::npos) << reason;
  }
  EXPECT_EQ(Gdiplus::EncodeJpeg(PixelBuffer(), {}, file, reason), Status::InvalidParameter);
}

}  // namespace
