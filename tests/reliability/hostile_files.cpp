/*
 * Builds a list of image inputs that a decoder must refuse or survive. Each entry pairs a name
 * with a function that puts the input at a given path and with the outcome expected of it. Most
 * start from a small valid BMP or a fuzzing seed, damaged in memory while the list is built;
 * touching the target path waits until the entry's function is called. Entries that bytes alone
 * can't express, such as a directory or a dangling link, act on the path directly. Lists for
 * single formats are appended at the end.
 */
#include "tests/reliability/hostile_files.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "tests/support/temporary_folder.h"
#include "tests/support/bmp_builder.h"

namespace reliability {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::BmpCompression;
using test_support::BmpFile;
using test_support::BuildBmp;

// The RLE streams below are written against this size: a literal run of 8 overruns a row of 6 but
// would fit a row of 8, so changing either number can turn a hostile stream into a valid one.
constexpr std::int32_t kWidth = 6;
constexpr std::int32_t kHeight = 4;

test_support::Picture ColourfulPicture() {
  auto picture = test_support::Picture::Filled(kWidth, kHeight, 0xFF000000);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) {
      // The largest values, 5 * 40 = 200 and 3 * 60 = 180, stay within a byte, so no channel
      // spills into its neighbour. All 24 pixels differ, which an 8-bit palette can still hold.
      picture.Set(x, y,
                  0xFF000000u | static_cast<std::uint32_t>(x * 40) << 16 |
                      static_cast<std::uint32_t>(y * 60) << 8 | 0x80u);
    }
  }
  return picture;
}

BmpFile Bmp24() { return BuildBmp(ColourfulPicture(), {}); }
BmpFile Bmp8() { return BuildBmp(ColourfulPicture(), {.bitCount = 8}); }
BmpFile Rle8() {
  return BuildBmp(ColourfulPicture(), {.bitCount = 8, .compression = BmpCompression::Rle8});
}
BmpFile Rle4() {
  // Four colours, so that the 4-bit palette holds them.
  auto picture = test_support::Picture::Filled(kWidth, kHeight, 0xFF0000FF);
  picture.Set(1, 0, 0xFF00FF00);
  picture.Set(2, 1, 0xFFFF0000);
  picture.Set(3, 2, 0xFFFFFFFF);
  return BuildBmp(picture, {.bitCount = 4, .compression = BmpCompression::Rle4});
}

// A file from the fuzzing seeds, which hold one valid file of every decoded kind.
Bytes Seed(const std::string& name) {
  return test_files::ReadFile(std::filesystem::path(BLUR_FUZZ_SEEDS_DIR) / name);
}

Bytes FirstHalf(Bytes bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

HostileFile FileOf(std::string name, Bytes bytes, Expected expected = Expected::Refused) {
  // The bytes are captured by copy, because the function runs long after this call has returned
  // and may run more than once.
  return {std::move(name),
          [bytes](const std::filesystem::path& path) { test_files::WriteFile(path, bytes); },
          expected};
}

template <class Corrupt>
HostileFile Corrupted(std::string name, BmpFile file, Corrupt corrupt,
                      Expected expected = Expected::Refused) {
  // Runs at once on this call's own copy of the file, so the damage is already in the bytes handed
  // on and no other entry sees it.
  corrupt(file);
  return FileOf(std::move(name), std::move(file.bytes), expected);
}

// Swaps the encoded pixels and keeps the valid headers. The default outcome is the lenient one,
// since a decoder may either reject a broken stream or keep the pixels it got.
HostileFile RleStream(std::string name, BmpFile file, const Bytes& stream,
                      Expected expected = Expected::RefusedOrDecoded) {
  file.ReplacePixelData(stream);
  return FileOf(std::move(name), std::move(file.bytes), expected);
}

}  // namespace

std::vector<std::uint8_t> GoodBmp() { return Bmp24().bytes; }

std::vector<HostileFile> HostileFiles() {
  // Both limits must stay constexpr: the lambdas below use them without capturing them.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // A negative BMP height means rows stored top down, so a reader takes its magnitude, and 2^31
  // doesn't fit in a signed 32-bit integer.
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  Bytes pngThenGarbage{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The product is cut to its low byte, so i = 7 gives 259 - 256 = 3. Read as a PNG chunk, bytes 4
  // to 7 are the type: 148, 185, 222 and 3, none of them a letter.
  for (std::uint8_t i = 0; i < 64; ++i) pngThenGarbage.push_back(static_cast<std::uint8_t>(i * 37));
  const std::string text = "PenguinsB: not a picture, just a line of text.\n";

  std::vector<HostileFile> files{
      FileOf("empty", {}),
      FileOf("one byte", {'B'}),
      FileOf("text", Bytes(text.begin(), text.end())),
      FileOf("PNG signature then garbage", pngThenGarbage),
      Corrupted("BMP cut inside the file header", Bmp24(), [](BmpFile& f) { f.Truncate(10); }),
      Corrupted("BMP cut inside the info header", Bmp24(), [](BmpFile& f) { f.Truncate(30); }),
      Corrupted("BMP cut inside the palette", Bmp8(), [](BmpFile& f) { f.Truncate(80); }),
      Corrupted("BMP cut inside the pixel data", Bmp24(),
                [](BmpFile& f) { f.Truncate(f.Size() - 7); }),
      Corrupted("BMP info header size past the end", Bmp24(),
                [](BmpFile& f) { f.SetInfoHeaderSize(0xFFFFFF00u); }),
      Corrupted("BMP info header size 0", Bmp24(), [](BmpFile& f) { f.SetInfoHeaderSize(0); }),
      FileOf("PNG cut inside its pixel data", FirstHalf(Seed("png-rgba.png"))),
      FileOf("JPEG cut short", FirstHalf(Seed("jpeg-baseline.jpg")), Expected::RefusedOrDecoded),
      FileOf("GIF cut short", FirstHalf(Seed("gif-palette.gif")), Expected::RefusedOrDecoded),
      Corrupted("width 0", Bmp24(), [](BmpFile& f) { f.SetWidth(0); }),
      Corrupted("height 0", Bmp24(), [](BmpFile& f) { f.SetHeight(0); }),
      Corrupted("negative width", Bmp24(), [](BmpFile& f) { f.SetWidth(-6); }),
      Corrupted("height -2^31", Bmp24(), [](BmpFile& f) { f.SetHeight(kMin); }),
      Corrupted("width 2^31 - 1", Bmp24(), [](BmpFile& f) { f.SetWidth(kMax); }),
      Corrupted("height 2^31 - 1", Bmp24(), [](BmpFile& f) { f.SetHeight(kMax); }),
      Corrupted("100000 x 100000", Bmp24(),
                [](BmpFile& f) {
                  // Each side is a plausible number alone, but the product is 10^10 pixels, which
                  // wraps to 1410065408 in 32 bits.
                  f.SetWidth(100000);
                  f.SetHeight(100000);
                }),
      RleStream(
          "100000 x 100000 RLE8 that ends at once",
          [] {
            // A compressed stream may be far shorter than its picture, so two bytes that mean end
            // of bitmap don't contradict the huge size. The size itself has to be refused, hence
            // the strict outcome.
            BmpFile f = Rle8();
            f.SetWidth(100000);
            f.SetHeight(100000);
            return f;
          }(),
          {0x00, 0x01}, Expected::Refused),
      Corrupted(
          "pixel data offset past the end", Bmp24(),
          [](BmpFile& f) { f.SetPixelDataOffset(static_cast<std::uint32_t>(f.Size() + 64)); }),
      Corrupted("pixel data offset 2^32 - 1", Bmp24(),
                [](BmpFile& f) { f.SetPixelDataOffset(0xFFFFFFFFu); }),
      Corrupted("palette larger than the file", Bmp8(),
                [](BmpFile& f) { f.SetColoursUsed(0x10000000u); }),
      Corrupted("palette of 257 colours for 8 bits", Bmp8(),
                [](BmpFile& f) { f.SetColoursUsed(257); }),
      Corrupted("bit count 0", Bmp24(), [](BmpFile& f) { f.SetBitCount(0); }),
      Corrupted("bit count 7", Bmp24(), [](BmpFile& f) { f.SetBitCount(7); }),
      Corrupted("bit count 64", Bmp24(), [](BmpFile& f) { f.SetBitCount(64); }),
      Corrupted("compression code 9", Bmp24(), [](BmpFile& f) { f.SetCompression(9); }),
      Corrupted("RLE8 code on 24-bit pixels", Bmp24(), [](BmpFile& f) { f.SetCompression(1); }),
      Corrupted("embedded JPEG code", Bmp24(), [](BmpFile& f) { f.SetCompression(4); }),
      Corrupted("compression code 2^32 - 1", Bmp24(),
                [](BmpFile& f) { f.SetCompression(0xFFFFFFFFu); }),
  };

  // RLE streams for a 6 x 4 picture: runs and skips that leave the image, and streams that
  // stop before it is full.
  files.push_back(
      RleStream("RLE8 run longer than the row", Rle8(), {0x40, 0x01, 0x40, 0x02, 0x00, 0x01}));
  files.push_back(RleStream("RLE8 literal run longer than the row", Rle8(),
                            {0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x01}));
  // Announces 255 literal pixels and supplies one.
  files.push_back(
      RleStream("RLE8 literal run past the end of the data", Rle8(), {0x00, 0xFF, 0x01}));
  // The skip moves 255 columns and 255 rows, and the run after it then tries to paint one pixel
  // there.
  files.push_back(
      RleStream("RLE8 skip past the image", Rle8(), {0x00, 0x02, 0xFF, 0xFF, 0x01, 0x01}));
  // Six full rows of 6 pixels, parted by end-of-line codes, for a picture of four rows.
  files.push_back(RleStream("RLE8 more rows than the image", Rle8(),
                            {0x06, 0x01, 0x00, 0x00, 0x06, 0x01, 0x00, 0x00, 0x06, 0x01, 0x00,
                             0x00, 0x06, 0x01, 0x00, 0x00, 0x06, 0x01, 0x00, 0x00, 0x06, 0x01}));
  files.push_back(RleStream("RLE8 that ends at once", Rle8(), {0x00, 0x01}));
  // Paints 3 of the 24 pixels and has no end-of-bitmap code.
  files.push_back(RleStream("RLE8 that stops without an end", Rle8(), {0x03, 0x01}));
  files.push_back(RleStream("RLE4 run longer than the row", Rle4(), {0x40, 0x12, 0x00, 0x01}));
  files.push_back(RleStream("RLE4 that stops without an end", Rle4(), {0x02, 0x12}));

  files.push_back({"a directory", [](const std::filesystem::path& path) {
                     std::filesystem::create_directory(path);
                   }});
  files.push_back({"a file without read permission",
                   [](const std::filesystem::path& path) {
                     // Write first, then remove the permissions: there is no file to change before
                     // the write, and a mode-000 file can't be opened for writing without
                     // privileges.
                     test_files::WriteFile(path, Bmp24().bytes);
                     std::filesystem::permissions(path, std::filesystem::perms::none);
                   },
                   Expected::Refused, true});
  files.push_back({"a dangling symbolic link", [](const std::filesystem::path& path) {
                     // The link itself exists but its target doesn't, so nothing may create
                     // gone.bmp in the same folder.
                     std::filesystem::create_symlink(path.parent_path() / "gone.bmp", path);
                   }});
  files.push_back({"no file at all", [](const std::filesystem::path&) {}});
  // Entries are moved out of the returned lists, here and in the loops below, so those lists must
  // not be read again.
  for (HostileFile& file : HostileBmpFiles()) files.push_back(std::move(file));
  for (HostileFile& file : HostileGifFiles()) files.push_back(std::move(file));
  for (HostileFile& file : HostileJpegFiles()) files.push_back(std::move(file));
  for (HostileFile& png : HostilePngFiles()) files.push_back(std::move(png));
  for (HostileFile& file : HostileTiffFiles()) files.push_back(std::move(file));
  for (HostileFile& file : HostileWebpFiles()) files.push_back(std::move(file));
  return files;
}

std::string TestName(const std::string& name) {
  std::string result;
  for (const char c : name) {
    // The cast matters because isalnum is undefined for negative char values. "width 2^31 - 1"
    // becomes "width_2_31___1"; names that differ only in punctuation would become equal, and
    // GoogleTest needs parameter names to be unique.
    result += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return result;
}

}  // namespace reliability
