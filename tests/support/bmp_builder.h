#pragma once
// Writes small BMP files in memory, in every common form, for tests of the decoders and of
// everything that reads files through them. The result keeps its header fields at known
// offsets, so that a test can corrupt any one of them.
//
//   test_support::Picture picture = test_support::Picture::Filled(3, 2, 0xFF102030);
//   picture.Set(0, 0, 0xFFFF0000);
//   test_support::BmpFile file = test_support::BuildBmp(picture, {.bitCount = 8});
//   file.SetWidth(0);            // now an impossible file
//   file.Truncate(file.Size() - 1);
//
// Colours are 0xAARRGGBB. Forms that keep no alpha write none (decoders read them opaque).
// A bit field of w bits keeps the top w bits of its 8-bit channel, or, wider than 8 bits,
// the channel's bits repeated (so that its top 8 bits are the channel). Indexed forms (1, 4,
// 8 bits and RLE) build their palette from the picture's distinct colours in first-seen
// order, so a picture for them may hold at most 2, 16 or 256 colours. Misuse throws
// std::invalid_argument.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/codecs/bmp_header.h"

namespace test_support {

// An image to encode: width x height colours 0xAARRGGBB, rows top to bottom.
struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;

  static Picture Filled(std::int32_t width, std::int32_t height, std::uint32_t colour);
  // Rows of letters of equal length, 'a' standing for colours[0], 'b' for colours[1] and so
  // on, wrapping round past the last colour.
  static Picture FromLetters(std::span<const char* const> rows,
                             std::span<const std::uint32_t> colours);
  std::uint32_t At(std::int32_t x, std::int32_t y) const;
  void Set(std::int32_t x, std::int32_t y, std::uint32_t colour);
};

enum class BmpHeader {
  Core,  // OS/2 BITMAPCOREHEADER, 12 bytes: 16-bit sizes, 3-byte palette entries
  Info,  // BITMAPINFOHEADER, 40 bytes: colour masks, where there are any, after it
  V2,    // BITMAPV2INFOHEADER, 52 bytes: red, green and blue masks inside the header
  V3,    // BITMAPV3INFOHEADER, 56 bytes: and an alpha mask
  V4,    // BITMAPV4HEADER, 108 bytes: and a colour space
  V5,    // BITMAPV5HEADER, 124 bytes: and a rendering intent and a profile
};

enum class BmpCompression : std::uint32_t {
  Rgb = 0,
  Rle8 = 1,
  Rle4 = 2,
  Bitfields = 3,
  AlphaBitfields = 6
};

// Red, green, blue and alpha masks of the bit-field forms.
using BmpMasks = Gdiplus::BmpMasks;

struct BmpOptions {
  // 1, 4, 8, 16, 24 or 32.
  std::uint16_t bitCount = 24;
  // Rle8 needs 8 bits, Rle4 4 bits, Bitfields and AlphaBitfields 16 or 32 bits. Rgb at 16
  // bits is 5-5-5; at 32 bits the fourth byte is unused and written 0.
  BmpCompression compression = BmpCompression::Rgb;
  BmpHeader header = BmpHeader::Info;
  // Rows stored top first, marked by a negative height (RLE streams too: first row first).
  bool topDown = false;
  // The bit-field forms' masks. Left all zero: 5-6-5 for 16 bits, 8-8-8 for 32 bits, with an
  // 8-bit alpha mask at 32 bits when the header or the compression has room for one.
  BmpMasks masks = {};
};

// An encoded file. `bytes` is open for any corruption; the setters write the named header
// fields in the layout of the file's header kind.
struct BmpFile {
  std::vector<std::uint8_t> bytes;
  BmpHeader header = BmpHeader::Info;

  // Offsets in every BMP file.
  static constexpr std::size_t kFileSizeOffset = 2;
  static constexpr std::size_t kPixelDataOffsetOffset = 10;
  static constexpr std::size_t kInfoHeaderOffset = 14;

  std::size_t Size() const { return bytes.size(); }
  // Where the pixel data starts, as the file header says.
  std::uint32_t PixelDataOffset() const;

  void SetInfoHeaderSize(std::uint32_t size);
  void SetWidth(std::int32_t width);  // the Core header keeps only the low 16 bits
  void SetHeight(std::int32_t height);
  void SetPlanes(std::uint16_t planes);
  void SetBitCount(std::uint16_t bitCount);
  void SetPixelDataOffset(std::uint32_t offset);
  // Info and V5 headers only.
  void SetCompression(std::uint32_t compression);
  void SetColoursUsed(std::uint32_t count);

  // Replaces everything from the pixel data offset on (for hand-written RLE streams) and
  // keeps the file-size field in step.
  void ReplacePixelData(const std::vector<std::uint8_t>& data);
  // Cuts the file to `length` bytes, leaving the header fields as they were.
  void Truncate(std::size_t length);
};

BmpFile BuildBmp(const Picture& picture, const BmpOptions& options);

// What an 8-bit channel kept in a bit field of `bits` bits reads back as, widened again to 8
// bits by repeating the kept bits (a field of 8 bits or more gives back the channel).
std::uint32_t WidenedChannel(std::uint32_t channel, int bits);

// Little-endian stores for corrupting any other field.
void PutLe16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

}  // namespace test_support
