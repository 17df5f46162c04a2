// Files that cannot be decoded fail with a status and a reason; damaged files that can be
// decoded come back with every pixel defined (run this program under memcheck to see it).

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <initializer_list>
#include <random>

#include "tests/codecs/codec_test_support.h"
#include "tests/support/bmp_builder.h"

namespace {

using codec_test::PngChunk;
using Gdiplus::Status;
using test_support::BmpCompression;
using test_support::BmpFile;
using test_support::Picture;

using Bytes = std::vector<std::uint8_t>;

// Opaque, as 0xAARRGGBB like the values of PixelAt, so a comparison covers alpha too.
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;

// 5 x 3, so that each 24-bit row carries one byte of padding.
BmpFile Bmp(std::uint16_t bitCount) {
  // One blue pixel off the centre line of the row, the rest red. The rows take 5 * 3 + 1 = 16
  // bytes at 24 bits, which is what the cases below cut off to lose exactly one row.
  Picture picture = Picture::Filled(5, 3, kRed);
  picture.Set(1, 1, kBlue);
  return test_support::BuildBmp(picture, {.bitCount = bitCount});
}

// 9 x 4 RLE, palette red (entry 0) then blue, holding `stream` as its pixel data.
BmpFile Rle(std::uint16_t bitCount, const Bytes& stream) {
  Picture picture = Picture::Filled(9, 4, kRed);
  // This pixel only has to exist, so that blue gets palette entry 1; the pixels themselves give
  // way to `stream` below.
  picture.Set(8, 3, kBlue);
  const auto compression = bitCount == 8 ? BmpCompression::Rle8 : BmpCompression::Rle4;
  BmpFile file =
      test_support::BuildBmp(picture, {.bitCount = bitCount, .compression = compression});
  file.ReplacePixelData(stream);
  return file;
}

// Takes the file by value and hands it to `change` by reference, so each case damages its own copy
// and gets the bytes back in one expression.
template <typename Change>
Bytes Changed(BmpFile file, Change change) {
  change(file);
  return file.bytes;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The fixed seed gives the same 256 bytes on every run, so a failure can be repeated. Each byte is
// the low 8 bits of one output of the generator.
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

// 2 x 2 black RGB: IHDR, IDAT, IEND, changed by `change`.
template <typename Change>
Bytes PngChanged(Change change) {
  // The change is made to the chunk list before PngOf writes the file, whereas PngPatched writes
  // over the finished bytes. `change` has to take the list by reference, or its edits are lost.
  // Indices here: 0 is IHDR, 1 is IDAT, 2 is IEND.
  std::vector<PngChunk> chunks = codec_test::BlackPngChunks(2, 2);
  change(chunks);
  return codec_test::PngOf(chunks);
}

// The same file with its bytes from `at` on overwritten, CRCs left as they were.
Bytes PngPatched(std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  // The copy overwrites and does not grow the file, so `at` plus the number of bytes must stay
  // within it.
  Bytes png = codec_test::BlackPng(2, 2);
  std::copy(bytes.begin(), bytes.end(), png.begin() + static_cast<std::ptrdiff_t>(at));
  return png;
}

// Offsets in that file: the signature, then IHDR (25 bytes in all), then IDAT.
constexpr std::size_t kIdatLengthAt = 8 + 25;
// A chunk is a 4-byte length, a 4-byte type, its data, then a 4-byte CRC. The IDAT length is thus
// at 33, its type at 37 and its data at 41.
constexpr std::size_t kIdatTypeAt = kIdatLengthAt + 4;
constexpr std::size_t kIdatDataAt = kIdatTypeAt + 4;
// In the IHDR data.
constexpr std::size_t kHeightAt = 4;
// Width and height take bytes 0 to 7, so the single-byte fields begin at 8; interlace at 12 is the
// last of the 13.
constexpr std::size_t kBitDepthAt = 8;
constexpr std::size_t kColourTypeAt = 9;
constexpr std::size_t kInterlaceAt = 12;

// Writes the most significant byte first, as PNG stores its numbers: 1000001 = 0xF4241 becomes 00
// 0F 42 41. `data` must already hold the four bytes from `at` on.
void SetBe32(std::vector<std::uint8_t>& data, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    data[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// One row of the table: how to make the file, and the status and part of the reason that decoding
// it must give.
struct FailingCase {
  const char* name;
  // A function rather than the bytes, so that the file is made when the test reaches the row,
  // under its trace, and not while the table is initialised.
  std::function<Bytes()> file;
  Status status;
  const char* reasonPart = "";  // the check that must catch it, where it is ours
};

// Files of no known signature give UnknownImageFormat, BMP sizes over the pixel limit
// ValueOverflow, the others InvalidParameter. Most rows damage one thing in a sound file, and the
// reason tells which check caught it. A new row should do the same, since an earlier check could
// otherwise hide the one it is meant for.
const FailingCase kFailing[] = {
    {"empty", [] { return Bytes(); }, Status::UnknownImageFormat},
    {"one byte", [] { return Bytes{'B'}; }, Status::UnknownImageFormat},
    {"text", [] { return Text("This is not an image, just some text.\n"); },
     Status::UnknownImageFormat},
    {"random bytes", RandomBytes, Status::UnknownImageFormat},
    {"PNG signature then garbage",
     [] { return Text("\x89PNG\r\n\x1a\n garbage where the chunks should be"); },
     Status::InvalidParameter, "PNG chunk runs past the end"},
    {"PNG signature alone", [] { return Text("\x89PNG\r\n\x1a\n"); }, Status::InvalidParameter,
     "holds no chunks"},
    {"PNG cut in half", [] { return FirstHalf(SmallPng()); }, Status::InvalidParameter,
     "PNG chunk runs past the end"},
    {"PNG cut inside the CRC of IDAT",
     [] {
       Bytes png = codec_test::BlackPng(2, 2);
       // IEND takes 12 bytes (length, type and CRC, no data), so dropping 13 also takes the last
       // byte of the CRC of IDAT.
       png.resize(png.size() - 13);
       return png;
     },
     Status::InvalidParameter, "PNG chunk runs past the end"},
    {"PNG chunk length 2^32 - 1",
     [] {
       // PNG limits a chunk length to 2^31 - 1, so this one is refused for its value alone, before
       // it is compared with the file size.
       return PngPatched(kIdatLengthAt, {0xFF, 0xFF, 0xFF, 0xFF});
     },
     Status::InvalidParameter, "length 4294967295 is out of range"},
    {"PNG chunk length past the end",
     [] {
       // 0x7FFFFFF0 = 2147483632 is still below 2^31, so it passes the range check and has to be
       // caught by the bytes left in the file.
       return PngPatched(kIdatLengthAt, {0x7F, 0xFF, 0xFF, 0xF0});
     },
     Status::InvalidParameter, "PNG chunk runs past the end"},
    {"PNG chunk type not letters",
     [] {
       // The CRC covers the type, so it no longer matches either; the reason expected shows that
       // the letters are checked first.
       return PngPatched(kIdatTypeAt, {'I', '4', 'A', 'T'});
     },
     Status::InvalidParameter, "type is not four letters"},
    {"PNG IDAT with a bad CRC", [] { return PngPatched(kIdatDataAt, {0x00}); },
     Status::InvalidParameter, "PNG chunk IDAT: CRC mismatch"},
    {"PNG without IHDR",
     [] { return PngChanged([](auto& chunks) { chunks.erase(chunks.begin()); }); },
     Status::InvalidParameter, "does not start with an IHDR"},
    {"PNG IHDR of 12 bytes",
     [] { return PngChanged([](auto& chunks) { chunks[0].data.pop_back(); }); },
     Status::InvalidParameter, "holds 12 bytes, not 13"},
    {"PNG with two IHDR",
     [] { return PngChanged([](auto& chunks) { chunks.insert(chunks.begin(), chunks[0]); }); },
     Status::InvalidParameter, "second IHDR"},
    {"PNG of zero width",
     [] { return PngChanged([](auto& chunks) { SetBe32(chunks[0].data, 0, 0); }); },
     Status::InvalidParameter, "width is zero"},
    {"PNG of height 2^31",
     [] { return PngChanged([](auto& chunks) { SetBe32(chunks[0].data, kHeightAt, 1u << 31); }); },
     Status::InvalidParameter, "height 2147483648 is out of range"},
    {"PNG wider than libpng accepts",
     [] { return PngChanged([](auto& chunks) { SetBe32(chunks[0].data, 0, 1'000'001); }); },
     Status::InvalidParameter, "larger than the PNG reader's limit"},
    {"PNG of 4-bit RGB",
     [] { return PngChanged([](auto& chunks) { chunks[0].data[kBitDepthAt] = 4; }); },
     Status::InvalidParameter, "bit depth 4 is not valid for colour type 2"},
    {"PNG of colour type 5",
     [] { return PngChanged([](auto& chunks) { chunks[0].data[kColourTypeAt] = 5; }); },
     Status::InvalidParameter, "not valid for colour type 5"},
    {"PNG interlace method 2",
     [] { return PngChanged([](auto& chunks) { chunks[0].data[kInterlaceAt] = 2; }); },
     Status::InvalidParameter, "interlace method 2"},
    {"PNG palette image without PLTE",
     [] { return PngChanged([](auto& chunks) { chunks[0].data[kColourTypeAt] = 3; }); },
     Status::InvalidParameter, "no PLTE"},
    {"PNG PLTE of 4 bytes",
     [] {
       return PngChanged([](auto& chunks) {
         // Palette entries take three bytes, so 4 is no whole number of them. The chunk goes
         // between IHDR and IDAT, where a palette belongs, so that its length is the only fault.
         chunks.insert(chunks.begin() + 1, {"PLTE", {1, 2, 3, 4}});
       });
     },
     Status::InvalidParameter, "PLTE chunk of 4 bytes"},
    {"PNG without IDAT",
     [] { return PngChanged([](auto& chunks) { chunks.erase(chunks.begin() + 1); }); },
     Status::InvalidParameter, "no IDAT"},
    {"PNG IDAT chunks apart",
     [] {
       return PngChanged([](auto& chunks) {
         // Inserted before IEND, giving IHDR, IDAT, tEXt, IDAT, IEND. The second IDAT is empty:
         // its position alone must be refused, even though it carries no image data.
         chunks.insert(chunks.begin() + 2, {{"tEXt", Text("a\0b")}, {"IDAT", {}}});
       });
     },
     Status::InvalidParameter, "not consecutive"},
    {"PNG unknown critical chunk",
     [] {
       // An upper-case first letter marks a chunk as critical, which a reader may not skip when it
       // does not know it. The lower-case quUx in the test of unusual files passes.
       return PngChanged([](auto& chunks) { chunks.insert(chunks.begin() + 1, {"QUUX", {}}); });
     },
     Status::InvalidParameter, "QUUX is critical but unknown"},
    {"PNG without IEND", [] { return PngChanged([](auto& chunks) { chunks.pop_back(); }); },
     Status::InvalidParameter, "ends before its IEND"},

    {"BM and nothing else", [] { return Text("BM"); }, Status::InvalidParameter,
     "file header is truncated"},
    {"info header cut short", [] { return Changed(Bmp(24), [](BmpFile& f) { f.Truncate(30); }); },
     Status::InvalidParameter, "info header is truncated"},
    {"unknown info header size",
     [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetInfoHeaderSize(41); }); },
     Status::InvalidParameter, "info header size 41"},
    {"pixel data short by a row",
     [] { return Changed(Bmp(24), [](BmpFile& f) { f.Truncate(f.Size() - 16); }); },
     Status::InvalidParameter, "pixel data runs past the end"},
    {"last row without its padding",
     [] { return Changed(Bmp(24), [](BmpFile& f) { f.Truncate(f.Size() - 1); }); },
     Status::InvalidParameter, "pixel data runs past the end"},
    {"8-bit pixel data short",
     [] { return Changed(Bmp(8), [](BmpFile& f) { f.Truncate(f.Size() - 3); }); },
     Status::InvalidParameter, "pixel data runs past the end"},
    {"zero width", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetWidth(0); }); },
     Status::InvalidParameter, "width 0 is not positive"},
    {"negative width", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetWidth(-5); }); },
     Status::InvalidParameter, "width -5 is not positive"},
    {"zero height", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetHeight(0); }); },
     Status::InvalidParameter, "height is zero"},
    {"most negative height",
     [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetHeight(INT_MIN); }); },
     Status::InvalidParameter, "height is out of range"},
    {"width 2^31 - 1", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetWidth(INT_MAX); }); },
     Status::ValueOverflow, "larger than the limit"},
    {"100000 x 100000",
     [] {
       // 10^10 pixels with data for only 5 x 3. The status expected is that of the size limit, so
       // the size is checked before the missing pixel data is noticed.
       return Changed(Bmp(24), [](BmpFile& f) {
         f.SetWidth(100000);
         f.SetHeight(100000);
       });
     },
     Status::ValueOverflow, "larger than the limit"},
    {"a little too wide for its data",
     [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetWidth(6); }); }, Status::InvalidParameter,
     "pixel data runs past the end"},
    {"pixel data offset past the end",
     [] {
       // An offset equal to the file size is the smallest one that points past the last byte.
       return Changed(
           Bmp(24), [](BmpFile& f) { f.SetPixelDataOffset(static_cast<std::uint32_t>(f.Size())); });
     },
     Status::InvalidParameter, "lies past the end"},
    {"pixel data offset inside the headers",
     [] { return Changed(Bmp(8), [](BmpFile& f) { f.SetPixelDataOffset(54); }); },
     Status::InvalidParameter, "lies inside the headers"},
    {"palette larger than the file",
     [] { return Changed(Bmp(8), [](BmpFile& f) { f.SetColoursUsed(256); }); },
     Status::InvalidParameter, "palette runs past the end"},
    {"palette of more than 256 colours",
     [] { return Changed(Bmp(8), [](BmpFile& f) { f.SetColoursUsed(300); }); },
     Status::InvalidParameter, "larger than 256"},
    {"bit count 7", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetBitCount(7); }); },
     Status::InvalidParameter, "unsupported bit count 7"},
    {"bit count 0", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetBitCount(0); }); },
     Status::InvalidParameter, "unsupported bit count 0"},
    {"two planes", [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetPlanes(2); }); },
     Status::InvalidParameter, "plane count 2"},
    {"unknown compression",
     [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetCompression(7); }); },
     Status::InvalidParameter, "unsupported compression 7"},
    {"RLE8 compression on 24-bit pixels",
     [] { return Changed(Bmp(24), [](BmpFile& f) { f.SetCompression(1); }); },
     Status::InvalidParameter, "unsupported compression 1"},
    {"RLE8 run overflowing its row",
     [] {
       // In RLE a pair is a count and a value; a count of 0 is an escape, and 0, 1 ends the
       // bitmap. Here a run of 10 meets a row of 9.
       return Rle(8, {10, 0, 0, 1}).bytes;
     },
     Status::InvalidParameter, "overflows its row"},
    {"RLE8 runs overflowing together",
     [] {
       // Either run of 5 fits a row of 9, together they make 10: the check has to count from the
       // current column, not from the row's start.
       return Rle(8, {5, 0, 5, 0, 0, 1}).bytes;
     },
     Status::InvalidParameter, "overflows its row"},
    {"RLE8 absolute run overflowing its row",
     [] {
       // 0, 10 announces ten literal indices, and all ten follow before the end marker, so nothing
       // is wrong but the width.
       return Rle(8, {0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}).bytes;
     },
     Status::InvalidParameter, "overflows its row"},
    {"RLE4 run overflowing its row",
     [] {
       // The count is in pixels, not bytes, in RLE4 too: 10 pixels that alternate the two nibbles
       // of one byte.
       return Rle(4, {10, 0x00, 0, 1}).bytes;
     },
     Status::InvalidParameter, "overflows its row"},
    {"RLE delta past the right edge",
     [] {
       // 0, 2 moves the position by the next two bytes, across and then along the rows. From
       // column 0, 9 across lands one past the last column, 8.
       return Rle(8, {0, 2, 9, 0, 0, 1}).bytes;
     },
     Status::InvalidParameter, "delta moves outside"},
    {"RLE delta below the last row",
     [] {
       // Four rows on from row 0 is row 4, and the last is 3.
       return Rle(8, {0, 2, 0, 4, 0, 1}).bytes;
     },
     Status::InvalidParameter, "delta moves outside"},
    {"RLE ending inside a run", [] { return Rle(8, {3}).bytes; }, Status::InvalidParameter,
     "ends inside a run"},
    {"RLE ending after an escape",
     [] {
       // The run 3, 1 is complete; the 0 after it lacks the byte that says which escape it is.
       return Rle(8, {3, 1, 0}).bytes;
     },
     Status::InvalidParameter, "ends inside a run"},
    {"RLE8 ending inside an absolute run",
     [] {
       // Five indices are announced, one byte each, and two follow.
       return Rle(8, {0, 5, 1, 1}).bytes;
     },
     Status::InvalidParameter, "ends inside a run"},
    {"RLE4 ending inside an absolute run",
     [] {
       // Five indices of 4 bits need three bytes; the two here hold only four.
       return Rle(4, {0, 5, 0x11, 0x11}).bytes;
     },
     Status::InvalidParameter, "ends inside a run"},
    {"RLE ending inside a delta",
     [] {
       // The step across is there, the step along the rows is missing.
       return Rle(8, {0, 2, 1}).bytes;
     },
     Status::InvalidParameter, "ends inside a run"},
};

TEST(MalformedFiles, FailWithAStatusAndAReason) {
  for (const FailingCase& row : kFailing) {
    SCOPED_TRACE(row.name);
    // libpng writes its fatal errors straight to standard error: none of these may get there.
    testing::internal::CaptureStderr();
    // The file is made and decoded inside the capture, so output from either would fail the check
    // below.
    const codec_test::Decoded decoded = codec_test::Decode(row.file());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(decoded.status, row.status);
    // A failure must leave no half-decoded picture behind for a caller to use.
    EXPECT_TRUE(decoded.image.Empty());
    EXPECT_FALSE(decoded.reason.empty());
    // Only a part of the text is compared, so the wording around it may change. The whole reason
    // is printed when it does not match.
    EXPECT_NE(decoded.reason.find(row.reasonPart), std::string::npos) << decoded.reason;
  }
}

// Well-formed PNG files that the check must let through, unusual as they are.
TEST(MalformedFiles, UnusualButWellFormedPngsDecode) {
  const struct {
    const char* name;
    Bytes file;
  } files[] = {
      {"image data split over two IDAT chunks", PngChanged([](auto& chunks) {
         Bytes& data = chunks[1].data;
         // The rest is copied out before the resize drops it, and the insertion comes last,
         // because it may move the chunks and leave `data` dangling. The image data is then cut
         // after 3 bytes, so it can be decoded only when both chunks are joined.
         const Bytes rest(data.begin() + 3, data.end());
         data.resize(3);
         chunks.insert(chunks.begin() + 2, {"IDAT", rest});
       })},
      {"an empty IDAT after the image data", PngChanged([](auto& chunks) {
         chunks.insert(chunks.begin() + 2, {"IDAT", {}});
       })},
      {"unknown ancillary chunks", PngChanged([](auto& chunks) {
         // A lower-case first letter marks a chunk as ancillary, to be skipped when unknown. One
         // stands before the image data, and the empty one right before IEND.
         chunks.insert(chunks.begin() + 1, {"quUx", {1, 2, 3}});
         chunks.insert(chunks.end() - 1, {"zzZz", {}});
       })},
      {"bytes after IEND",
       [] {
         Bytes png = codec_test::BlackPng(2, 2);
         // The file ends at IEND for the decoder; what follows must not be read as another chunk.
         png.insert(png.end(), {'t', 'r', 'a', 'i', 'l'});
         return png;
       }()},
  };
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    const codec_test::Decoded decoded = codec_test::Decode(file);

    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    ASSERT_EQ(decoded.image.Width(), 2);
    ASSERT_EQ(decoded.image.Height(), 2);
    for (std::int32_t y = 0; y < 2; ++y) {
      for (std::int32_t x = 0; x < 2; ++x)
        EXPECT_EQ(codec_test::PixelAt(decoded.image, x, y), 0xFF000000u);
    }
  }
}

// What the pixels of a 9 x 4 RLE file hold once decoded: the pixels its runs name, and
// palette entry 0 (red) wherever they skip or stop early.
struct DecodableCase {
  const char* name;
  std::function<Bytes()> file;
  // BMP rows are stored bottom first, so the stream's first row is y = 3 here, unless the height
  // is negative.
  std::vector<std::pair<std::int32_t, std::int32_t>> bluePixels;  // (x, y), rows top first
};

const DecodableCase kDecodable[] = {
    {"RLE8 ending at once",
     [] {
       // The end marker comes before any run, so all 36 pixels are skipped and keep entry 0.
       return Rle(8, {0, 1}).bytes;
     },
     {}},
    {"RLE8 without any data after a run",
     [] {
       // The data may stop between two runs, even without an end marker. Stopping within one is an
       // error, as the cases above have it.
       return Rle(8, {2, 1}).bytes;
     },
     {{0, 3}, {1, 3}}},
    {"RLE8 jumping with a delta",
     [] {
       // Two blue pixels at columns 0 and 1, then a delta of 3 across and 1 row on: column 2 + 3 =
       // 5, y = 3 - 1 = 2. Two more blue ones follow there.
       return Rle(8, {2, 1, 0, 2, 3, 1, 2, 1, 0, 1}).bytes;
     },
     {{0, 3}, {1, 3}, {5, 2}, {6, 2}}},
    {"RLE8 rows ended early",
     [] {
       // 0, 0 ends a row. The second row is a literal run of the three indices 0, 1, 0, filled up
       // with one more 0 because literal data is padded to an even length; reading that 0 as part
       // of an escape would put the rest out of step.
       return Rle(8, {1, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0, 1}).bytes;
     },
     {{0, 3}, {1, 2}}},
    {"RLE4 jumping with a delta",
     [] {
       // After the delta to column 5, the literal run takes three nibbles of 0x10 0x10, that is 1,
       // 0, 1: blue at 5 and 7. The fourth nibble is unused, and two bytes need no padding.
       return Rle(4, {2, 0x11, 0, 2, 3, 1, 0, 3, 0x10, 0x10, 0, 1}).bytes;
     },
     {{0, 3}, {1, 3}, {5, 2}, {7, 2}}},
    {"RLE4 run alternating its two indices, the high nibble first",
     [] {
       // Five pixels from 0x10 are 1, 0, 1, 0, 1, so blue falls on the even columns.
       return Rle(4, {5, 0x10, 0, 1}).bytes;
     },
     {{0, 3}, {2, 3}, {4, 3}}},
    // Stored top first, the stream's first row is the top one (as the toolkit's reader has it).
    {"top-down RLE8 jumping with a delta",
     [] {
       // The stream of the RLE8 delta case above, with a negative height: the first row is now y =
       // 0 and the delta moves down to y = 1.
       return Changed(Rle(8, {2, 1, 0, 2, 3, 1, 2, 1, 0, 1}), [](BmpFile& f) { f.SetHeight(-4); });
     },
     {{0, 0}, {1, 0}, {5, 1}, {6, 1}}},
};

TEST(MalformedFiles, DecodableDamageGivesDefinedPixels) {
  for (const DecodableCase& row : kDecodable) {
    SCOPED_TRACE(row.name);
    const codec_test::Decoded decoded = codec_test::Decode(row.file());

    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    codec_test::TouchEveryPixel(decoded.image);
    for (std::int32_t y = 0; y < 4; ++y) {
      for (std::int32_t x = 0; x < 9; ++x) {
        // The list names only the blue pixels, so each of the others has to be red: a stray or
        // unset pixel fails as well as a missing one.
        const bool blue = std::find(row.bluePixels.begin(), row.bluePixels.end(),
                                    std::pair(x, y)) != row.bluePixels.end();
        EXPECT_EQ(codec_test::PixelAt(decoded.image, x, y), blue ? kBlue : kRed)
            << "at " << x << ", " << y;
      }
    }
  }
}

// A palette shorter than the indices that the pixels use: the missing entries are black.
TEST(MalformedFiles, IndicesPastThePaletteDecodeDefined) {
  for (const std::uint16_t bits : {std::uint16_t{1}, std::uint16_t{4}, std::uint16_t{8}}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    BmpFile file = test_support::BuildBmp(Picture::Filled(5, 2, kBlue), {.bitCount = bits});
    // 0xC8 is 11001000 in binary, so the first pixel of a row reads as index 1 at 1 bit, 12 at 4
    // bits and 200 at 8 bits, while the picture used only one colour. The fill covers row padding
    // too, which does no harm.
    std::fill(file.bytes.begin() + file.PixelDataOffset(), file.bytes.end(), 0xC8);

    const codec_test::Decoded decoded = codec_test::Decode(file.bytes);

    ASSERT_EQ(decoded.status, Status::Ok) << decoded.reason;
    codec_test::TouchEveryPixel(decoded.image);
    // Only the first pixel is compared: at 1 bit the third one reads as index 0, which the palette
    // does hold.
    EXPECT_EQ(codec_test::PixelAt(decoded.image, 0, 0), 0xFF000000u);
  }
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
      {"JPEG", codec_test::GradientJpeg()},
      {"24-bit BMP", test_support::BuildBmp(picture, {.bitCount = 24}).bytes},
      {"RLE4 BMP",
       test_support::BuildBmp(picture, {.bitCount = 4, .compression = BmpCompression::Rle4}).bytes},
      {"RLE8 BMP",
       test_support::BuildBmp(picture, {.bitCount = 8, .compression = BmpCompression::Rle8}).bytes},
  };
  for (const auto& [name, file] : files) {
    // The step grows with the file, which keeps it to 200 prefixes at most: 150 bytes are cut at
    // every length, 1000 bytes at every sixth. The whole file is not among them.
    for (std::size_t length = 0; length < file.size(); length += 1 + file.size() / 200) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length) + " bytes");
      const codec_test::Decoded decoded = codec_test::Decode(std::span(file).first(length));
      // Either outcome is right, but not a mixture: success needs pixels that are all defined,
      // failure an empty image and a reason.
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
