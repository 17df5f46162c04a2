// The GIF decoder: the first frame on its logical screen, pixel for pixel as Qt's reader
// gives it where Qt is right, the pixels this decoder defines where Qt's are accidents, and
// the files it refuses. The files come from the GIF writer of the test support library.

#include "app/codecs/gif_decoder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "tests/codecs/codec_test_support.h"
#include "tests/support/gif_builder.h"

namespace {

using Gdiplus::PixelBuffer;
using Gdiplus::Status;
using test_support::BuildGif;
using test_support::GifFrame;
using test_support::GifLayout;

using Bytes = std::vector<std::uint8_t>;
using Pixels = std::vector<std::uint32_t>;  // 0xAARRGGBB, rows top to bottom

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kBlack = 0xFF000000;
const std::vector<std::uint32_t> kMap = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456};

struct Decoded {
  Status status = Status::GenericError;
  PixelBuffer image;
  std::string reason;
};

Decoded Decode(std::span<const std::uint8_t> file) {
  Decoded decoded;
  decoded.status = Gdiplus::DecodeGif(file, decoded.image, decoded.reason);
  return decoded;
}

Pixels PixelsOf(const PixelBuffer& image) {
  Pixels pixels;
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    for (std::int32_t x = 0; x < image.Width(); ++x) {
      pixels.push_back(codec_test::PixelAt(image, x, y));
    }
  }
  return pixels;
}

// Indices 0, 1, ..., modulo - 1, 0, 1, ... for `count` pixels.
std::vector<std::uint8_t> Ramp(std::size_t count, std::uint8_t modulo) {
  std::vector<std::uint8_t> indices(count);
  for (std::size_t i = 0; i < count; ++i) indices[i] = static_cast<std::uint8_t>(i % modulo);
  return indices;
}

GifFrame FrameOf(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
                 bool interlaced = false) {
  return {.left = left,
          .top = top,
          .width = width,
          .height = height,
          .interlaced = interlaced,
          .indices = Ramp(std::size_t{width} * height, 4)};
}

// Offsets in a file of LayoutOf with no extension: the header, the screen, its 4-colour map, then
// the frame's descriptor, whose flags come last, and the LZW code size.
constexpr std::size_t kFrameFlagsOffset = 13 + 3 * 4 + 9;
constexpr std::size_t kCodeSizeOffset = kFrameFlagsOffset + 1;

GifLayout LayoutOf(std::uint16_t width, std::uint16_t height, std::vector<GifFrame> frames,
                   std::uint8_t background = 0) {
  return {.width = width,
          .height = height,
          .globalMap = kMap,
          .background = background,
          .frames = std::move(frames)};
}

TEST(GifDecoder, DrawsTheFirstFrameOnItsScreenAsQtsReaderDoes) {
  GifLayout transparent = LayoutOf(4, 3, {FrameOf(0, 0, 4, 3)});
  transparent.transparent = 3;
  GifLayout local = LayoutOf(2, 2, {FrameOf(0, 0, 2, 2)});
  local.frames[0].localMap = {0xFFFFFF, 0x808080, 0x010203, 0x0A0B0C};
  GifLayout transparentAround = LayoutOf(5, 4, {FrameOf(1, 1, 2, 2)});
  transparentAround.transparent = 1;
  GifLayout extensions = LayoutOf(3, 2, {FrameOf(0, 0, 3, 2)});
  extensions.beforeFrames = {
      '!', 0xFE, 3,  'a', 'b', 'c', 2,   'd', 'e', 0,  // comment, two blocks
      '!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  GifLayout lastControlWins = LayoutOf(3, 2, {FrameOf(0, 0, 3, 2)});
  lastControlWins.transparent = 2;
  lastControlWins.beforeFrames = {'!', 0xF9, 4, 0x00, 0, 0, 2, 0};  // no transparent index
  // Only the lowest flag bit makes the index transparent: disposal and user input do not.
  // This writer clears before every second pixel; a file may clear 64 times more.
  GifLayout mostClearCodes = LayoutOf(4, 4, {FrameOf(0, 0, 4, 4)});
  mostClearCodes.frames[0].leadingClearCodes = 64;
  GifLayout otherFlags = LayoutOf(3, 2, {FrameOf(0, 0, 3, 2)});
  otherFlags.beforeFrames = {'!', 0xF9, 4, 0x0A, 0, 0, 2, 0};

  const struct {
    const char* name;
    GifLayout layout;
  } cases[] = {
      {"frame filling the screen", LayoutOf(4, 3, {FrameOf(0, 0, 4, 3)})},
      {"transparent index", transparent},
      {"local map over the global one", local},
      {"interlaced, rows of every pass", LayoutOf(3, 11, {FrameOf(0, 0, 3, 11, true)})},
      {"frame inside the screen, background around", LayoutOf(5, 4, {FrameOf(1, 1, 2, 2)}, 2)},
      {"frame inside the screen, transparent around", transparentAround},
      {"frame past the right and bottom edges", LayoutOf(4, 3, {FrameOf(2, 1, 4, 4)}, 3)},
      {"frame wholly outside", LayoutOf(4, 3, {FrameOf(4, 0, 2, 2)}, 1)},
      {"comment and application extensions", extensions},
      {"the last control extension counts", lastControlWins},
      {"a control extension with other flags than transparency", otherFlags},
      {"as many clear codes as a file may hold", mostClearCodes},
      {"a second frame is not drawn", LayoutOf(2, 2, {FrameOf(0, 0, 2, 2), FrameOf(0, 0, 1, 1)})},
  };
  for (const auto& [name, layout] : cases) {
    SCOPED_TRACE(name);
    const Bytes file = BuildGif(layout);
    const QByteArray bytes(reinterpret_cast<const char*>(file.data()),
                           static_cast<qsizetype>(file.size()));
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    const QImage qt = QImageReader(&device, "gif").read();
    ASSERT_FALSE(qt.isNull());

    const Decoded decoded = Decode(file);

    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    ASSERT_EQ(decoded.image.Width(), qt.width());
    ASSERT_EQ(decoded.image.Height(), qt.height());
    EXPECT_EQ(decoded.image.Format(),
              qt.hasAlphaChannel() ? Gdiplus::PixelFormat32bppARGB : Gdiplus::PixelFormat24bppRGB);
    Pixels expected;
    for (int y = 0; y < qt.height(); ++y) {
      for (int x = 0; x < qt.width(); ++x) expected.push_back(qt.pixel(x, y));
    }
    EXPECT_EQ(PixelsOf(decoded.image), expected);
  }
}

// Where Qt's pixels come from its internals (white for indices past the map, black for rows
// the data never reached), these are the decoder's own.
TEST(GifDecoder, DefinesThePixelsThatTheFileDoesNot) {
  const std::vector<std::uint32_t> twoColours = {0xFF0000, 0x00FF00};
  GifLayout pastTheMap{.width = 3, .height = 1, .globalMap = twoColours};
  pastTheMap.frames.push_back({.width = 3, .height = 1, .indices = {0, 5, 200}, .codeSize = 8});
  GifLayout transparentPastTheMap = pastTheMap;
  transparentPastTheMap.transparent = 200;
  GifLayout noMap{.width = 2, .height = 1};
  noMap.frames.push_back({.width = 2, .height = 1, .indices = {0, 1}});
  GifLayout endsEarly = LayoutOf(2, 3, {{.width = 2, .height = 3, .indices = {0, 1, 1}}}, 2);
  constexpr std::uint32_t kGreen = 0xFF00FF00;
  constexpr std::uint32_t kDark = 0xFF123456;

  const struct {
    const char* name;
    GifLayout layout;
    Gdiplus::PixelFormat format;
    Pixels pixels;
  } cases[] = {
      {"indices past the map are opaque black",
       pastTheMap,
       Gdiplus::PixelFormat24bppRGB,
       {kRed, kBlack, kBlack}},
      {"a transparent index past the map",
       transparentPastTheMap,
       Gdiplus::PixelFormat32bppARGB,
       {kRed, kBlack, 0x00000000}},
      {"no colour map at all", noMap, Gdiplus::PixelFormat24bppRGB, {kBlack, kBlack}},
      {"a background index past the map",
       LayoutOf(2, 1, {FrameOf(0, 0, 1, 1)}, 9),
       Gdiplus::PixelFormat24bppRGB,
       {kRed, kBlack}},
      // The second row came only in part: it is dropped with the rest.
      {"rows after the data ends are background",
       endsEarly,
       Gdiplus::PixelFormat24bppRGB,
       {kRed, kGreen, kBlue, kBlue, kBlue, kBlue}},
      // Frame rows 0, 1, 2 on screen rows 2, 3, 4 (Qt's reader shows frame rows 0, 2, 4).
      {"interlaced frame past the bottom edge",
       LayoutOf(3, 5, {FrameOf(0, 2, 3, 9, true)}, 3),
       Gdiplus::PixelFormat24bppRGB,
       {kDark, kDark, kDark, kDark, kDark, kDark, kRed, kGreen, kBlue, kDark, kRed, kGreen, kBlue,
        kDark, kRed}},
  };
  for (const auto& [name, layout, format, pixels] : cases) {
    SCOPED_TRACE(name);
    const Decoded decoded = Decode(BuildGif(layout));

    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    EXPECT_EQ(decoded.image.Format(), format);
    EXPECT_EQ(PixelsOf(decoded.image), pixels);
  }
}

TEST(GifDecoder, RefusesWithOneLineNamingTheFault) {
  const Bytes wide = BuildGif(LayoutOf(300, 1, {FrameOf(0, 0, 300, 1)}));
  // Interlaced, the screen's second row comes in the last pass, after half the frame.
  Bytes huge = BuildGif(LayoutOf(1, 2, {{.width = 65535, .height = 65535}}));
  huge[kFrameFlagsOffset] |= 0x40;
  GifLayout clearCodes = LayoutOf(4, 4, {FrameOf(0, 0, 4, 4)});
  clearCodes.frames[0].leadingClearCodes = 65;
  Bytes codeSize9 = BuildGif(LayoutOf(2, 1, {FrameOf(0, 0, 2, 1)}));
  codeSize9[kCodeSizeOffset] = 9;

  const struct {
    const char* name;
    Bytes file;
    Status status;
    const char* says;
  } cases[] = {
      {"screen of zero width", BuildGif(LayoutOf(0, 3, {FrameOf(0, 0, 1, 1)})),
       Status::InvalidParameter, "GIF logical screen of 0 x 3 pixels is empty"},
      {"screen over the pixel limit", BuildGif(LayoutOf(16383, 16383, {FrameOf(0, 0, 1, 1)})),
       Status::ValueOverflow,
       "GIF logical screen: image of 16383 x 16383 pixels is larger than the limit"},
      {"no frame", BuildGif(LayoutOf(2, 2, {})), Status::InvalidParameter,
       "GIF file ends without a frame"},
      {"frame of zero width", BuildGif(LayoutOf(2, 2, {FrameOf(0, 0, 0, 2)})),
       Status::InvalidParameter, "GIF first frame of 0 x 2 pixels at (0, 0) is empty"},
      {"cut inside the header", Bytes(wide.begin(), wide.begin() + 10), Status::InvalidParameter,
       "GIF data ends inside its header"},
      {"cut inside the frame's descriptor",
       Bytes(wide.begin(), wide.begin() + kFrameFlagsOffset - 4), Status::InvalidParameter,
       "GIF data ends inside the first frame's descriptor"},
      {"cut inside the first row",
       Bytes(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(wide.size() / 2)),
       Status::InvalidParameter, "GIF data ends inside the first frame"},
      {"code size past 8", codeSize9, Status::InvalidParameter,
       "GIF data damaged inside the first frame's descriptor"},
      {"one clear code more than a file may hold", BuildGif(clearCodes), Status::InvalidParameter,
       "GIF first frame of 4 x 4 pixels at (0, 0) holds more LZW clear codes than its pixels can "
       "use"},
      {"huge frame mostly outside the screen", huge, Status::InvalidParameter,
       "GIF first frame of 65535 x 65535 pixels at (0, 0) lies too far outside its logical screen "
       "of 1 x 2 pixels"},
  };
  for (const auto& [name, file, status, says] : cases) {
    SCOPED_TRACE(name);
    const Decoded decoded = Decode(file);

    EXPECT_EQ(decoded.status, status);
    EXPECT_TRUE(decoded.reason.starts_with(says)) << decoded.reason;
    EXPECT_EQ(decoded.reason.find('\n'), std::string::npos);
    EXPECT_TRUE(decoded.image.Empty());
  }
}

// Only the stored rows up to the screen's last are read, into a buffer of one row: a frame of
// 65535 x 65535 on a 1 x 1 screen costs one row of data, whichever way it is stored.
TEST(GifDecoder, AHugeFrameOnATinyScreenReadsOnlyTheRowsItShows) {
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
    GifLayout layout = LayoutOf(
        1, 1, {{.width = 65535, .height = 65535, .interlaced = false, .indices = Ramp(65535, 4)}});
    layout.frames[0].indices[0] = 2;
    Bytes file = BuildGif(layout);
    if (interlaced) file[kFrameFlagsOffset] |= 0x40;  // one stored row is the same in either order

    const Decoded decoded = Decode(file);

    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    EXPECT_EQ(PixelsOf(decoded.image), Pixels{kBlue});
  }
}

// Cut anywhere, a file either fails with one line or gives, pixel by pixel, what the whole
// file gives or the fill that stands where the frame's data never came.
TEST(GifDecoder, EveryPrefixGivesTheWholeFilesPixelsOrTheFill) {
  GifLayout interlaced = LayoutOf(7, 12, {FrameOf(0, 1, 7, 10, true)});
  interlaced.frames[0].localMap = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  interlaced.transparent = 0;
  const struct {
    const char* name;
    GifLayout layout;
    std::uint32_t fill;
  } cases[] = {
      {"interlaced, local map, transparent", interlaced, 0x00102030},
      {"frame inside the screen", LayoutOf(9, 6, {FrameOf(2, 1, 5, 4)}, 1), 0xFF00FF00},
  };
  for (const auto& [name, layout, fill] : cases) {
    const Bytes file = BuildGif(layout);
    const Pixels whole = PixelsOf(Decode(file).image);
    int partial = 0;
    for (std::size_t length = 0; length < file.size(); ++length) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length) + " bytes");
      const Decoded decoded = Decode(std::span(file).first(length));
      if (decoded.status != Status::Ok) {
        EXPECT_TRUE(decoded.image.Empty());
        EXPECT_EQ(decoded.reason.find('\n'), std::string::npos);
        continue;
      }
      codec_test::TouchEveryPixel(decoded.image);
      const Pixels pixels = PixelsOf(decoded.image);
      ASSERT_EQ(pixels.size(), whole.size());
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != whole[i]) {
          EXPECT_EQ(pixels[i], fill) << "pixel " << i;
        }
      }
      if (pixels != whole) ++partial;
    }
    EXPECT_GT(partial, 0) << name << ": no cut gave a partial image";
  }
}

}  // namespace
