// Files that cannot be decoded fail with a status and a reason; damaged files that can be
// decoded come back with every pixel defined (run this program under memcheck to see it).

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>

#include "tests/codecs/codec_test_support.h"
#include "tests/support/bmp_builder.h"

namespace {

using Gdiplus::Status;
using test_support::BmpCompression;
using test_support::BmpFile;
using test_support::Picture;

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;

// 5 x 3, so that each 24-bit row carries one byte of padding.
BmpFile Bmp(std::uint16_t bitCount) {
  Picture picture = Picture::Filled(5, 3, kRed);
  picture.Set(1, 1, kBlue);
  return test_support::BuildBmp(picture, {.bitCount = bitCount});
}

// 9 x 4 RLE, palette red (entry 0) then blue, holding `stream` as its pixel data.
BmpFile Rle(std::uint16_t bitCount, const Bytes& stream) {
  Picture picture = Picture::Filled(9, 4, kRed);
  picture.Set(8, 3, kBlue);
  const auto compression = bitCount == 8 ? BmpCompression::Rle8 : BmpCompression::Rle4;
  BmpFile file = test_support::BuildBmp(picture, {.bitCount = bitCount, .compression = compression});
  file.ReplacePixelData(stream);
  return file;
}

template <typename Change>
Bytes Changed(BmpFile file, Change change) {
  change(file);
  return file.bytes;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes RandomBytes() {
  std::mt19937 random(7);
  Bytes bytes(256);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes FirstHalf(Bytes bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

Bytes SmallPng() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(QColor(10, 20, 30, 40));
  return codec_test::Encode(image, "png");
}

struct FailingCase {
  const char* name;
  std::function<Bytes()> file;
  Status status;
  const char* reasonPart = "";  // the check that must catch it, where it is ours
};

const FailingCase kFailing[] = {
    {"empty", [] { return Bytes(); }, Status::UnknownImageFormat},
    {"one byte", [] { return Bytes{'B'}; }, Status::UnknownImageFormat},
    {"text", [] { return Text("This is not an image, just some text.\n"); }, Status::UnknownImageFormat},
    {"random bytes", RandomBytes, Status::UnknownImageFormat},
    {"PNG signature then garbage",
     [] { return Text("\x89PNG\r\n\x1a\n garbage where the chunks should be"); }, Status::InvalidParameter},
    {"PNG cut in half", [] { return FirstHalf(SmallPng()); }, Status::InvalidParameter},

    {"BM and nothing else", [] { return Text("BM"); }, Status::InvalidParameter, "file header is truncated"},
    {"info header cut short", [] { return Changed(Bmp(24), [](BmpFile& f) { f.Truncate(30); }); },
     Status::InvalidParameter, "info header is truncated"},
    {"unknown info header size", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetInfoHeaderSize(41); }); },
     Status::InvalidParameter, "info header size 41"},
    {"pixel data short by a row", [] { return Changed(Bmp(24), [](BmpFile& f) { f.Truncate(f.Size() - 16); }); },
     Status::InvalidParameter, "pixel data runs past the end"},
    {"last row without its padding", [] { return Changed(Bmp(24), [](BmpFile& f) { f.Truncate(f.Size() - 1); }); },
     Status::InvalidParameter, "pixel data runs past the end"},
    {"8-bit pixel data short", [] { return Changed(Bmp(8), [](BmpFile& f) { f.Truncate(f.Size() - 3); }); },
     Status::InvalidParameter, "pixel data runs past the end"},
    {"zero width", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetWidth(0); }); }, Status::InvalidParameter,
     "width 0 is not positive"},
    {"negative width", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetWidth(-5); }); },
     Status::InvalidParameter, "width -5 is not positive"},
    {"zero height", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetHeight(0); }); }, Status::InvalidParameter,
     "height is zero"},
    {"most negative height", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetHeight(INT_MIN); }); },
     Status::InvalidParameter, "height is out of range"},
    {"width 2^31 - 1", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetWidth(INT_MAX); }); },
     Status::ValueOverflow, "larger than the limit"},
    {"100000 x 100000",
     [] { return Changed(Bmp(24), [](BmpFile& f) {
       f.SetWidth(100000);
       f.SetHeight(100000);
     }); },
     Status::ValueOverflow, "larger than the limit"},
    {"a little too wide for its data", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetWidth(6); }); },
     Status::InvalidParameter, "pixel data runs past the end"},
    {"pixel data offset past the end",
     [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetPixelDataOffset(static_cast<std::uint32_t>(f.Size())); }); },
     Status::InvalidParameter, "lies past the end"},
    {"pixel data offset inside the headers", [] { return Changed(Bmp(8), [](BmpFile& f) { f.SetPixelDataOffset(54); }); },
     Status::InvalidParameter, "lies inside the headers"},
    {"palette larger than the file", [] { return Changed(Bmp(8), [](BmpFile& f) { f.SetColoursUsed(256); }); },
     Status::InvalidParameter, "palette runs past the end"},
    {"palette of more than 256 colours", [] { return Changed(Bmp(8), [](BmpFile& f) { f.SetColoursUsed(300); }); },
     Status::InvalidParameter, "larger than 256"},
    {"bit count 7", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetBitCount(7); }); }, Status::InvalidParameter,
     "unsupported bit count 7"},
    {"bit count 0", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetBitCount(0); }); }, Status::InvalidParameter,
     "unsupported bit count 0"},
    {"two planes", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetPlanes(2); }); }, Status::InvalidParameter,
     "plane count 2"},
    {"unknown compression", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetCompression(7); }); },
     Status::InvalidParameter, "unsupported compression 7"},
    {"RLE8 compression on 24-bit pixels", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetCompression(1); }); },
     Status::InvalidParameter, "unsupported compression 1"},
    {"top-down RLE", [] { return Changed(Rle(8, {0, 1}), [](BmpFile& f) { f.SetHeight(-4); }); },
     Status::InvalidParameter, "top-down"},
    {"RLE8 run overflowing its row", [] { return Rle(8, {10, 0, 0, 1}).bytes; }, Status::InvalidParameter,
     "overflows its row"},
    {"RLE8 runs overflowing together", [] { return Rle(8, {5, 0, 5, 0, 0, 1}).bytes; }, Status::InvalidParameter,
     "overflows its row"},
    {"RLE8 absolute run overflowing its row",
     [] { return Rle(8, {0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}).bytes; }, Status::InvalidParameter,
     "overflows its row"},
    {"RLE4 run overflowing its row", [] { return Rle(4, {10, 0x00, 0, 1}).bytes; }, Status::InvalidParameter,
     "overflows its row"},
    {"RLE delta past the right edge", [] { return Rle(8, {0, 2, 9, 0, 0, 1}).bytes; }, Status::InvalidParameter,
     "delta moves outside"},
    {"RLE delta below the last row", [] { return Rle(8, {0, 2, 0, 4, 0, 1}).bytes; }, Status::InvalidParameter,
     "delta moves outside"},
    {"RLE ending inside a run", [] { return Rle(8, {3}).bytes; }, Status::InvalidParameter, "ends inside a run"},
    {"RLE ending after an escape", [] { return Rle(8, {3, 1, 0}).bytes; }, Status::InvalidParameter,
     "ends inside a run"},
    {"RLE8 ending inside an absolute run", [] { return Rle(8, {0, 5, 1, 1}).bytes; }, Status::InvalidParameter,
     "ends inside a run"},
    {"RLE4 ending inside an absolute run", [] { return Rle(4, {0, 5, 0x11, 0x11}).bytes; }, Status::InvalidParameter,
     "ends inside a run"},
    {"RLE ending inside a delta", [] { return Rle(8, {0, 2, 1}).bytes; }, Status::InvalidParameter,
     "ends inside a run"},
};

TEST(MalformedFiles, FailWithAStatusAndAReason) {
  for (const FailingCase& row : kFailing) {
    SCOPED_TRACE(row.name);
    const codec_test::Decoded decoded = codec_test::Decode(row.file());

    EXPECT_EQ(decoded.status, row.status);
    EXPECT_TRUE(decoded.image.Empty());
    EXPECT_FALSE(decoded.reason.empty());
    EXPECT_NE(decoded.reason.find(row.reasonPart), std::string::npos) << decoded.reason;
  }
}

// What the pixels of a 9 x 4 RLE file hold once decoded: the pixels its runs name, and
// palette entry 0 (red) wherever they skip or stop early.
struct DecodableCase {
  const char* name;
  std::function<Bytes()> file;
  std::vector<std::pair<std::int32_t, std::int32_t>> bluePixels;  // (x, y), rows top first
};

const DecodableCase kDecodable[] = {
    {"RLE8 ending at once", [] { return Rle(8, {0, 1}).bytes; }, {}},
    {"RLE8 without any data after a run", [] { return Rle(8, {2, 1}).bytes; }, {{0, 3}, {1, 3}}},
    {"RLE8 jumping with a delta", [] { return Rle(8, {2, 1, 0, 2, 3, 1, 2, 1, 0, 1}).bytes; },
     {{0, 3}, {1, 3}, {5, 2}, {6, 2}}},
    {"RLE8 rows ended early", [] { return Rle(8, {1, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0, 1}).bytes; },
     {{0, 3}, {1, 2}}},
    {"RLE4 jumping with a delta", [] { return Rle(4, {2, 0x11, 0, 2, 3, 1, 0, 3, 0x10, 0x10, 0, 1}).bytes; },
     {{0, 3}, {1, 3}, {5, 2}, {7, 2}}},
};

TEST(MalformedFiles, DecodableDamageGivesDefinedPixels) {
  for (const DecodableCase& row : kDecodable) {
    SCOPED_TRACE(row.name);
    const codec_test::Decoded decoded = codec_test::Decode(row.file());

    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    codec_test::TouchEveryPixel(decoded.image);
    for (std::int32_t y = 0; y < 4; ++y) {
      for (std::int32_t x = 0; x < 9; ++x) {
        const bool blue = std::find(row.bluePixels.begin(), row.bluePixels.end(), std::pair(x, y)) !=
                          row.bluePixels.end();
        EXPECT_EQ(codec_test::PixelAt(decoded.image, x, y), blue ? kBlue : kRed) << "at " << x << ", " << y;
      }
    }
  }
}

// A palette shorter than the indices that the pixels use: the reader fills in the missing
// entries with an opaque colour of its own.
TEST(MalformedFiles, IndicesPastThePaletteDecodeDefined) {
  for (const std::uint16_t bits : {std::uint16_t{1}, std::uint16_t{4}, std::uint16_t{8}}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    BmpFile file = test_support::BuildBmp(Picture::Filled(5, 2, kBlue), {.bitCount = bits});
    std::fill(file.bytes.begin() + file.PixelDataOffset(), file.bytes.end(), 0xC8);

    const codec_test::Decoded decoded = codec_test::Decode(file.bytes);

    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    codec_test::TouchEveryPixel(decoded.image);
    EXPECT_EQ(codec_test::PixelAt(decoded.image, 0, 0) >> 24, 0xFFu);
  }
}

Bytes GradientJpeg() {
  QImage image(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) & 0xFF));
  }
  return codec_test::Encode(image, "jpeg");
}

// Cutting a file anywhere must never give undefined pixels: some readers fail, others (JPEG)
// decode what they have and fill in the rest.
TEST(MalformedFiles, EveryPrefixOfAFileFailsOrDecodesDefinedPixels) {
  Picture picture = Picture::Filled(9, 4, kRed);
  picture.Set(3, 1, kBlue);
  const struct {
    const char* name;
    Bytes file;
  } files[] = {
      {"GIF", codec_test::OpaqueGif()},
      {"transparent GIF", codec_test::TransparentGif()},
      {"PNG", SmallPng()},
      {"JPEG", GradientJpeg()},
      {"24-bit BMP", test_support::BuildBmp(picture, {.bitCount = 24}).bytes},
      {"RLE4 BMP", test_support::BuildBmp(picture, {.bitCount = 4, .compression = BmpCompression::Rle4}).bytes},
      {"RLE8 BMP", test_support::BuildBmp(picture, {.bitCount = 8, .compression = BmpCompression::Rle8}).bytes},
  };
  for (const auto& [name, file] : files) {
    for (std::size_t length = 0; length < file.size(); length += 1 + file.size() / 200) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length) + " bytes");
      const codec_test::Decoded decoded = codec_test::Decode(std::span(file).first(length));
      if (decoded.status == Status::Ok) {
        codec_test::TouchEveryPixel(decoded.image);
      } else {
        EXPECT_TRUE(decoded.image.Empty());
        EXPECT_FALSE(decoded.reason.empty());
      }
    }
  }
}

}  // namespace
