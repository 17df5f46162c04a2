// The BMP decoder on every header version, bit depth, compression and bit-field layout it
// takes: pixels compared with what the builder put in, and with the toolkit's own reader
// wherever that reader gets them right.

#include "app/codecs/bmp_decoder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/codecs/codec_test_support.h"
#include "tests/support/bmp_builder.h"

namespace {

using Gdiplus::PixelFormat;
using Gdiplus::Status;
using test_support::BmpCompression;
using test_support::BmpHeader;
using test_support::BmpMasks;
using test_support::BmpOptions;
using test_support::Picture;

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
  Status status = Status::GenericError;
  Gdiplus::PixelBuffer image;
  std::string reason;
};

// The decoder returns its status and fills the image and the reason through references; bundling
// them lets each test check all three.
Decoded Decode(const Bytes& file) {
  Decoded decoded;
  decoded.status = Gdiplus::DecodeBmp(file, decoded.image, decoded.reason);
  return decoded;
}

// How a pixel form keeps its channels: bits of red, green, blue and alpha (0: no alpha).
struct PixelForm {
  // The bit widths tell the test what precision survives storage. Palette and run-length forms
  // count as 8, 8, 8 because their colours sit in full-byte palette entries, however few bits an
  // index takes.
  const char* name;
  std::uint16_t bitCount;
  BmpCompression compression;
  BmpMasks masks;
  std::array<int, 4> bits;
  std::size_t colours = 6;  // distinct colours the picture may use
};

// Masks are listed red, green, blue, alpha, and left empty where the compression stores none. The
// last form covers channels both narrower and wider than a byte: 0x00000007 has 3 bits, 0x00007FF8
// has 12 and 0xFFFF8000 has 17.
const PixelForm kPixelForms[] = {
    {"1-bit palette", 1, BmpCompression::Rgb, {}, {8, 8, 8, 0}, 2},
    {"4-bit palette", 4, BmpCompression::Rgb, {}, {8, 8, 8, 0}},
    {"8-bit palette", 8, BmpCompression::Rgb, {}, {8, 8, 8, 0}},
    {"RLE4", 4, BmpCompression::Rle4, {}, {8, 8, 8, 0}},
    {"RLE8", 8, BmpCompression::Rle8, {}, {8, 8, 8, 0}},
    {"16-bit 5-5-5", 16, BmpCompression::Rgb, {}, {5, 5, 5, 0}},
    {"16-bit 5-6-5", 16, BmpCompression::Bitfields, {0xF800, 0x07E0, 0x001F, 0}, {5, 6, 5, 0}},
    {"16-bit 4-4-4-4",
     16,
     BmpCompression::Bitfields,
     {0x0F00, 0x00F0, 0x000F, 0xF000},
     {4, 4, 4, 4}},
    {"16-bit 1-5-5-5",
     16,
     BmpCompression::Bitfields,
     {0x7C00, 0x03E0, 0x001F, 0x8000},
     {5, 5, 5, 1}},
    {"16-bit 1-5-5-5 alpha bit fields",
     16,
     BmpCompression::AlphaBitfields,
     {0x7C00, 0x03E0, 0x001F, 0x8000},
     {5, 5, 5, 1}},
    {"24-bit", 24, BmpCompression::Rgb, {}, {8, 8, 8, 0}},
    {"32-bit BGRX", 32, BmpCompression::Rgb, {}, {8, 8, 8, 0}},
    {"32-bit 8-8-8",
     32,
     BmpCompression::Bitfields,
     {0x00FF0000, 0x0000FF00, 0x000000FF, 0},
     {8, 8, 8, 0}},
    {"32-bit 8-8-8-8",
     32,
     BmpCompression::Bitfields,
     {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
     {8, 8, 8, 8}},
    {"32-bit 8-8-8-8 alpha bit fields",
     32,
     BmpCompression::AlphaBitfields,
     {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
     {8, 8, 8, 8}},
    {"32-bit 8-8-8-8 red and blue swapped",
     32,
     BmpCompression::Bitfields,
     {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
     {8, 8, 8, 8}},
    {"32-bit 10-10-10-2",
     32,
     BmpCompression::Bitfields,
     {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
     {10, 10, 10, 2}},
    {"32-bit 3-12-17",
     32,
     BmpCompression::Bitfields,
     {0x00000007, 0x00007FF8, 0xFFFF8000, 0},
     {3, 12, 17, 0}},
};

// The names below are matched to these by index, so both arrays must keep the same order and
// length.
constexpr BmpHeader kHeaders[] = {BmpHeader::Core, BmpHeader::Info, BmpHeader::V2,
                                  BmpHeader::V3,   BmpHeader::V4,   BmpHeader::V5};
const char* const kHeaderNames[] = {"core", "info", "V2", "V3", "V4", "V5"};

// Distinct in red, green and blue (palettes keep no alpha), with alphas of every kind.
constexpr std::array<std::uint32_t, 6> kColours = {0x80FF0000, 0x0000C000, 0xFF0000FF,
                                                   0x40848484, 0xC0000000, 0xFFFFFFFF};
// Odd width, so that every form pads its rows; repeats and non-repeats for both kinds of run.
constexpr std::array<const char*, 3> kRows = {"aabcdeeef", "fffffffff", "abcabcabc"};

// Limiting the colours matters for the 1-bit form, whose palette has room for two: it gets the
// first two of kColours.
Picture PictureOf(std::size_t colours) {
  return Picture::FromLetters(kRows, std::span(kColours).first(colours));
}

// A V2 header ends after the blue mask, so it has nowhere to name an alpha mask and is left out
// along with the core and info headers.
bool HasAlphaMask(BmpHeader header) {
  return header == BmpHeader::V3 || header == BmpHeader::V4 || header == BmpHeader::V5;
}

// One file to build together with what its decoding should give, so the test needs no knowledge of
// header rules.
struct Form {
  std::string name;
  BmpOptions options;
  std::array<int, 4> bits;  // alpha 0 where the file keeps none
  std::size_t colours;
  PixelFormat format;
  bool toolkitAgrees;  // the toolkit's reader decodes this form right
};

// Every pixel form under every header that can hold it, stored either way up.
std::vector<Form> EveryForm() {
  std::vector<Form> forms;
  for (std::size_t h = 0; h < std::size(kHeaders); ++h) {
    const BmpHeader header = kHeaders[h];
    for (const PixelForm& pixels : kPixelForms) {
      // A core header has no compression field, so only the uncompressed forms fit it. That leaves
      // 6 of the 18 forms for it and 18 for each of the other five headers: 96 combinations, or
      // 192 with both row orders.
      if (header == BmpHeader::Core && pixels.compression != BmpCompression::Rgb) continue;
      for (const bool topDown : {false, true}) {
        Form form;
        form.name = std::string(pixels.name) + ", " + kHeaderNames[h] + " header" +
                    (topDown ? ", top-down" : "");
        form.options = {.bitCount = pixels.bitCount,
                        .compression = pixels.compression,
                        .header = header,
                        .topDown = topDown,
                        .masks = pixels.masks};
        form.bits = pixels.bits;
        form.colours = pixels.colours;
        // Alpha bit fields bring their own alpha mask under whatever header; plain bit fields have
        // one only if the header has room for it. The 32-bit 8-8-8-8 form therefore keeps alpha
        // under V4 but is opaque under the info header.
        const bool alphaKept =
            pixels.compression == BmpCompression::AlphaBitfields ||
            (pixels.compression == BmpCompression::Bitfields && HasAlphaMask(header));
        if (!alphaKept) form.bits[3] = 0;
        // This reads the alpha width after it may have been cleared above, so the order matters.
        // Palette and 24-bit files decode to 24 bits, while 16-bit files decode to 32: 5-5-5
        // without alpha, 1-5-5-5 under V3 with it.
        form.format = pixels.bitCount <= 8 || pixels.bitCount == 24 ? Gdiplus::PixelFormat24bppRGB
                      : form.bits[3] != 0                           ? Gdiplus::PixelFormat32bppARGB
                                                                    : Gdiplus::PixelFormat32bppRGB;
        // It misreads the V2 and V3 headers as core ones, knows no alpha bit fields and
        // widens fields narrower or wider than 8 bits wrongly.
        form.toolkitAgrees =
            header != BmpHeader::V2 && header != BmpHeader::V3 &&
            pixels.compression != BmpCompression::AlphaBitfields &&
            std::all_of(form.bits.begin(), form.bits.end(), [](int b) { return b == 0 || b == 8; });
        forms.push_back(form);
      }
    }
  }
  return forms;
}

// Works out the pixel as 0xAARRGGBB after its trip through the file: each channel is reduced to
// the stored width and widened again. With no alpha stored the result is opaque, so the zero alpha
// of 0x0000C000 becomes 0xFF. Shifts bind tighter than & here, so each channel is moved down
// before it is masked.
std::uint32_t Expected(std::uint32_t colour, const std::array<int, 4>& bits) {
  using test_support::WidenedChannel;
  const std::uint32_t alpha = bits[3] == 0 ? 0xFF : WidenedChannel(colour >> 24, bits[3]);
  return alpha << 24 | WidenedChannel(colour >> 16 & 0xFF, bits[0]) << 16 |
         WidenedChannel(colour >> 8 & 0xFF, bits[1]) << 8 | WidenedChannel(colour & 0xFF, bits[2]);
}

// Converting to ARGB32 puts every toolkit result in the 0xAARRGGBB layout the tests compare, with
// alpha 255 where the file has none.
QImage ToolkitDecode(const Bytes& file) {
  QByteArray bytes(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
  QBuffer device(&bytes);
  device.open(QIODevice::ReadOnly);
  QImageReader reader(&device, "bmp");
  return reader.read().convertToFormat(QImage::Format_ARGB32);
}

// Checks each form against two independent references: the value computed from the source picture,
// and the toolkit's reader where it is known to agree.
TEST(BmpDecoder, EveryFormGivesBackItsPicture) {
  for (const Form& form : EveryForm()) {
    SCOPED_TRACE(form.name);
    const Picture picture = PictureOf(form.colours);
    const Bytes file = test_support::BuildBmp(picture, form.options).bytes;

    const Decoded decoded = Decode(file);

    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    EXPECT_EQ(decoded.reason, "");
    // Format and size are asserted before the pixel loops, which index rows by the picture's size
    // and would otherwise read outside a smaller image.
    ASSERT_EQ(decoded.image.Format(), form.format);
    ASSERT_EQ(decoded.image.Width(), picture.width);
    ASSERT_EQ(decoded.image.Height(), picture.height);
    const QImage toolkit = form.toolkitAgrees ? ToolkitDecode(file) : QImage();
    for (std::int32_t y = 0; y < picture.height; ++y) {
      for (std::int32_t x = 0; x < picture.width; ++x) {
        const std::uint32_t pixel = codec_test::PixelAt(decoded.image, x, y);
        ASSERT_EQ(pixel, Expected(picture.At(x, y), form.bits)) << "at " << x << ", " << y;
        if (form.toolkitAgrees) {
          ASSERT_EQ(pixel, toolkit.pixel(x, y)) << "toolkit, at " << x << ", " << y;
        }
      }
      // The unused fourth byte of 32bppRGB is 255, as the toolkit has it; padding is zero.
      const std::uint8_t* row = decoded.image.Row(y);
      // Reads the raw row bytes, since the filler is part of the buffer's contents and not of a
      // colour.
      if (form.format == Gdiplus::PixelFormat32bppRGB) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
          ASSERT_EQ(row[4 * x + 3], 0xFF) << "at " << x;
        }
      }
      // Starts just past the last pixel: nine pixels of three bytes end at byte 27. The format
      // test sits in the loop condition, so other formats run it zero times.
      for (std::int32_t i = picture.width * 3;
           form.format == Gdiplus::PixelFormat24bppRGB && i < decoded.image.Stride(); ++i) {
        ASSERT_EQ(row[i], 0) << "padding of row " << y;
      }
    }
  }
}

// One pixel of a 16- or 32-bit file with `masks`, its stored value `stored`, read back.
std::uint32_t DecodedPixel(std::uint16_t bitCount, const BmpMasks& masks, std::uint32_t stored) {
  // The builder only makes a valid file around the masks; its black pixel is then overwritten, so
  // a stored value is tested without going through the builder's own packing. A V5 header is used
  // because it holds all four masks.
  test_support::BmpFile file =
      test_support::BuildBmp(Picture::Filled(1, 1, 0), {.bitCount = bitCount,
                                                        .compression = BmpCompression::Bitfields,
                                                        .header = BmpHeader::V5,
                                                        .masks = masks});
  Bytes data;
  // Pixels are stored low byte first and rows are padded to four bytes, so 0x1234 in a 16-bit file
  // becomes 34 12 00 00.
  for (int shift = 0; shift < bitCount; shift += 8)
    data.push_back(static_cast<std::uint8_t>(stored >> shift));
  while (data.size() % 4 != 0) data.push_back(0);
  file.ReplacePixelData(data);
  const Decoded decoded = Decode(file.bytes);
  EXPECT_EQ(decoded.status, Status::Ok) << decoded.reason;
  // A failed decode has already been recorded by the check above; returning 0 avoids reading a
  // pixel from an image that may be empty.
  return decoded.status == Status::Ok ? codec_test::PixelAt(decoded.image, 0, 0) : 0;
}

// Full scale stays full scale: white is white at every width, whatever the toolkit made of it.
TEST(BmpDecoder, ChannelsWidenByBitReplication) {
  constexpr BmpMasks k1010102 = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
  // Narrow fields repeat their bits to fill a byte and wide ones keep their top 8. In 5-6-5,
  // 0x8021 holds red 10000, green 000001 and blue 00001, which become 0x84, 0x04 and 0x08. In
  // 10-10-10-2, red 0x200 gives 0x80, green 0x0FF gives 0x3F, blue 3 gives 0 and alpha 01 repeats
  // to 0x55. A mask of zero gives 0 for a colour and 255 for alpha.
  const struct {
    const char* name;
    std::uint16_t bitCount;
    BmpMasks masks;
    std::uint32_t stored;
    std::uint32_t expected;
  } cases[] = {
      {"5-5-5 white", 16, {0x7C00, 0x03E0, 0x001F, 0}, 0x7FFF, 0xFFFFFFFF},
      {"5-6-5 white", 16, {0xF800, 0x07E0, 0x001F, 0}, 0xFFFF, 0xFFFFFFFF},
      {"5-6-5 at 16, 1 and 1", 16, {0xF800, 0x07E0, 0x001F, 0}, 0x8021, 0xFF840408},
      {"4-4-4-4: each step 17", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0x1234, 0x11223344},
      {"1-5-5-5: alpha bit set", 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0x8000, 0xFF000000},
      {"1-5-5-5: alpha bit clear", 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0x7FFF, 0x00FFFFFF},
      {"10-10-10-2 white", 32, k1010102, 0xFFFFFFFF, 0xFFFFFFFF},
      {"10-10-10-2: top 8 bits, alpha 1 of 3", 32, k1010102,
       1u << 30 | 0x200u << 20 | 0x0FFu << 10 | 3u, 0x55803F00},
      {"one 32-bit field", 32, {0xFFFFFFFF, 0, 0, 0}, 0xABCDEF01, 0xFFAB0000},
      {"2-bit alpha in the lowest bits",
       32,
       {0xFF000000, 0x00FF0000, 0x0000FF00, 3},
       0x11223301,
       0x55112233},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecodedPixel(row.bitCount, row.masks, row.stored), row.expected);
  }
}

// A file without bit fields has alpha only when it is 32-bit and a header names the toolkit's
// mask.
TEST(BmpDecoder, UncompressedPixelsHaveAlphaOnlyIn32BitsByTheHeaderMask) {
  // Only the first value should switch alpha on; the second differs from it by a single bit, so
  // the mask has to match exactly rather than merely be non-zero.
  for (const std::uint32_t alphaMask : {0xFF000000u, 0x7F000000u, 0u}) {
    SCOPED_TRACE(std::to_string(alphaMask));
    test_support::BmpFile file = test_support::BuildBmp(Picture::Filled(1, 1, 0xFF010203),
                                                        {.bitCount = 32, .header = BmpHeader::V5});
    // The alpha mask lies 52 bytes into the info header, after the 40 basic bytes and the three
    // colour masks. It is patched in place because the file is uncompressed and so is built
    // without masks.
    test_support::PutLe32(file.bytes, test_support::BmpFile::kInfoHeaderOffset + 52, alphaMask);
    file.bytes.back() = 0x80;  // the stored pixel's fourth byte

    const Decoded decoded = Decode(file.bytes);

    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    const bool alpha = alphaMask == 0xFF000000u;
    EXPECT_EQ(decoded.image.Format(),
              alpha ? Gdiplus::PixelFormat32bppARGB : Gdiplus::PixelFormat32bppRGB);
    // The fourth byte 0x80 is neither 0 nor 255, so the pixel shows whether it was used as alpha
    // (0x80010203) or ignored (0xFF010203).
    EXPECT_EQ(codec_test::PixelAt(decoded.image, 0, 0), alpha ? 0x80010203u : 0xFF010203u);
    EXPECT_EQ(ToolkitDecode(file.bytes).pixel(0, 0), codec_test::PixelAt(decoded.image, 0, 0));
  }
  // A 16-bit pixel has no byte for that mask to take alpha from: the file stays opaque.
  test_support::BmpFile file = test_support::BuildBmp(Picture::Filled(1, 1, 0xFFFFFFFF),
                                                      {.bitCount = 16, .header = BmpHeader::V5});
  // This is the mask that switched alpha on for 32 bits, so the depth alone makes the difference
  // here.
  test_support::PutLe32(file.bytes, test_support::BmpFile::kInfoHeaderOffset + 52, 0xFF000000u);

  const Decoded decoded = Decode(file.bytes);

  ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
  EXPECT_EQ(decoded.image.Format(), Gdiplus::PixelFormat32bppRGB);
  EXPECT_EQ(codec_test::PixelAt(decoded.image, 0, 0), 0xFFFFFFFFu);
}

TEST(BmpDecoder, MasksThatCannotBeFieldsAreRefusedWithOneLine) {
  // Each row breaks a rule that its reason must name. 0xF801 has bits 11 to 15 and bit 0, and its
  // blue mask leaves bit 0 free so that the gap is the sole fault. 0xFFE0 is one run but covers
  // red's bits. 0xFF0000FF both has a gap and overlaps blue, and the gap is what must be reported.
  // 0x001F0000 is one run, but lies above bit 15.
  const struct {
    const char* name;
    std::uint16_t bitCount;
    BmpMasks masks;
    const char* reasonPart;
  } cases[] = {
      {"a gap in the red mask",
       16,
       {0xF801, 0x07E0, 0x001E, 0},
       "0x0000F801 is not one run of bits"},
      {"green over red", 16, {0xF800, 0xFFE0, 0x001F, 0}, "0x0000FFE0 overlaps another mask"},
      {"alpha over blue",
       32,
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF0000FF},
       "not one run of bits"},
      {"alpha inside blue",
       32,
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000001},
       "overlaps another mask"},
      {"past the 16-bit pixel",
       16,
       {0x001F0000, 0x07E0, 0x001F, 0},
       "reaches past the 16-bit pixel"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The V4 header carries an alpha mask, which the two alpha rows need for their bad mask to
    // reach the decoder.
    const Bytes file = test_support::BuildBmp(Picture::Filled(2, 2, 0xFF102030),
                                              {.bitCount = row.bitCount,
                                               .compression = BmpCompression::Bitfields,
                                               .header = BmpHeader::V4,
                                               .masks = row.masks})
                           .bytes;

    const Decoded decoded = Decode(file);

    EXPECT_EQ(decoded.status, Status::InvalidParameter);
    // A refusal must also leave no picture behind, and its reason must fit on one line.
    EXPECT_TRUE(decoded.image.Empty());
    EXPECT_NE(decoded.reason.find(row.reasonPart), std::string::npos) << decoded.reason;
    EXPECT_EQ(decoded.reason.find('\n'), std::string::npos);
  }
}

// Mask words after a 40-byte header are headers too: cut short, the file is refused.
TEST(BmpDecoder, MaskWordsPastTheEndAreRefused) {
  for (const BmpCompression compression :
       {BmpCompression::Bitfields, BmpCompression::AlphaBitfields}) {
    test_support::BmpFile file = test_support::BuildBmp(
        Picture::Filled(1, 1, 0xFF102030), {.bitCount = 16, .compression = compression});
    // Keeps the 14-byte file header, the 40-byte info header and 10 bytes of masks: red and green
    // whole, blue cut in half. Plain bit fields need 12 bytes and alpha bit fields 16, so both
    // fall short.
    file.Truncate(14 + 40 + 10);

    const Decoded decoded = Decode(file.bytes);

    EXPECT_EQ(decoded.status, Status::InvalidParameter);
    EXPECT_EQ(decoded.reason, "colour masks run past the end of the file");
  }
}

}  // namespace
