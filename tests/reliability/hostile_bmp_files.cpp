// BMP rows of the hostile table: forms that the toolkit's reader decoded to wrong pixels,
// bit-field masks that describe no pixel, and small files whose RLE streams would make a
// decoder that trusted them loop or allocate past the image.

#include <cstdint>
#include <vector>

#include "tests/reliability/hostile_files.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/temporary_folder.h"

namespace reliability {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::BmpCompression;
using test_support::BmpFile;
using test_support::BmpHeader;
using test_support::BmpMasks;
using test_support::BmpOptions;
using test_support::BuildBmp;
using test_support::Picture;

// The lambda holds its own copy of the bytes, so the row does not depend on `file` staying alive.
// The braces stop at the expected outcome because the next field is the flag that the
// unreadable-file row sets; the colour is therefore assigned by name.
HostileFile Row(std::string name, const BmpFile& file, Expected expected,
                std::uint32_t colour = 0) {
  HostileFile row{std::move(name),
                  [bytes = file.bytes](const std::filesystem::path& path) {
                    test_files::WriteFile(path, bytes);
                  },
                  expected};
  row.colour = colour;
  return row;
}

// A picture of one colour in the form `options` names, decoding to `decoded`.
HostileFile OneColour(std::string name, std::uint32_t colour, const BmpOptions& options,
                      std::uint32_t decoded) {
  return Row(std::move(name), BuildBmp(Picture::Filled(6, 4, colour), options), Expected::Decoded,
             decoded);
}

// Each set of masks is wrong in one way only, so a refusal points to one rule. In the gap row
// 0xF801 has bits 11 to 15 and bit 0, and blue is 0x001E, not 0x001F, so that it does not also
// overlap red.
HostileFile BadMasks(std::string name, std::uint16_t bitCount, const BmpMasks& masks) {
  return Row(std::move(name),
             BuildBmp(Picture::Filled(6, 4, 0xFF204060), {.bitCount = bitCount,
                                                          .compression = BmpCompression::Bitfields,
                                                          .header = BmpHeader::V5,
                                                          .masks = masks}),
             Expected::Refused);
}

// width x height RLE8 of one palette colour, holding `stream`.
HostileFile RleOf(std::string name, std::int32_t width, std::int32_t height, const Bytes& stream) {
  // One pixel is enough to put the colour in the palette; the size and the stream are replaced
  // below. The streams passed in hold no run of pixels, so the expected colour is that of pixels
  // left unwritten.
  BmpFile file = BuildBmp(Picture::Filled(1, 1, 0xFF3060C0),
                          {.bitCount = 8, .compression = BmpCompression::Rle8});
  file.SetWidth(width);
  file.SetHeight(height);
  file.ReplacePixelData(stream);
  return Row(std::move(name), file, Expected::Decoded, 0xFF3060C0);
}

// With an empty `end` the stream has no end-of-bitmap code (00 01), as in the ends-of-line row:
// 5000 codes, 10000 bytes, for 2048 rows.
Bytes Repeated(const Bytes& piece, std::size_t times, const Bytes& end) {
  Bytes bytes;
  for (std::size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), piece.begin(), piece.end());
  bytes.insert(bytes.end(), end.begin(), end.end());
  return bytes;
}

}  // namespace

std::vector<HostileFile> HostileBmpFiles() {
  constexpr BmpMasks k1010102 = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
  BmpFile shortPalette = BuildBmp(Picture::Filled(6, 4, 0xFF00FF00), {.bitCount = 8});
  // Starts at the pixel data so that the headers and palette stay valid. Every index becomes 200,
  // and the picture is green so that the expected black cannot pass for its palette colour.
  for (std::size_t at = shortPalette.PixelDataOffset(); at < shortPalette.Size(); ++at)
    shortPalette.bytes[at] = 0xC8;
  // The last row's deltas move down 8 x 255 = 2040 rows, still inside the 2048, before the end
  // code.
  return {
      OneColour("16-bit BMP white", 0xFFFFFFFF, {.bitCount = 16}, 0xFFFFFFFF),
      OneColour("16-bit 5-6-5 BMP white", 0xFFFFFFFF,
                {.bitCount = 16, .compression = BmpCompression::Bitfields}, 0xFFFFFFFF),
      OneColour("32-bit 10-10-10-2 BMP", 0xFFFF8000,
                {.bitCount = 32,
                 .compression = BmpCompression::Bitfields,
                 .header = BmpHeader::V5,
                 .masks = k1010102},
                0xFFFF8000),
      OneColour("16-bit 1-5-5-5 BMP, alpha bit set", 0xFFFFFFFF,
                {.bitCount = 16,
                 .compression = BmpCompression::Bitfields,
                 .header = BmpHeader::V4,
                 .masks = {0x7C00, 0x03E0, 0x001F, 0x8000}},
                0xFFFFFFFF),
      Row("8-bit BMP whose indices lie past its palette", shortPalette, Expected::Decoded,
          0xFF000000),
      BadMasks("BMP bit-field mask with a gap", 16, {0xF801, 0x07E0, 0x001E, 0}),
      BadMasks("BMP bit-field masks overlapping", 32, {0x00FF0000, 0x00FFFF00, 0x000000FF, 0}),
      BadMasks("BMP bit-field mask past the 16-bit pixel", 16, {0xFFFF0000, 0x07E0, 0x001F, 0}),
      // Bounded by the rows, not by anything the stream repeats.
      RleOf("2048 x 2048 RLE8 of nothing but ends of line", 2048, 2048,
            Repeated({0x00, 0x00}, 5000, {})),
      RleOf("RLE8 of 100000 empty deltas", 64, 64,
            Repeated({0x00, 0x02, 0x00, 0x00}, 100000, {0x00, 0x01})),
      RleOf("2048 x 2048 RLE8 skipped through by deltas", 2048, 2048,
            Repeated({0x00, 0x02, 0x00, 0xFF}, 8, {0x00, 0x01})),
  };
}

}  // namespace reliability
