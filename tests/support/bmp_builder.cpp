/*
 * Builds BMP files in memory from small pictures of 0xAARRGGBB colours, with a choice of header,
 * bit count and compression. BuildBmp checks the options, then makes the palette and pixel rows,
 * because the headers written before them record their sizes. The finished file remembers its
 * header kind, which the setters use to find a field and overwrite it in place. They do not bring
 * related fields into line, so a test can turn a valid file into an inconsistent one. Requests
 * that the builder rejects throw std::invalid_argument.
 */
#include "tests/support/bmp_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace test_support {
namespace {

constexpr std::size_t kFileHeaderSize = 14;

void Require(bool condition, const char* what) {
  if (!condition) throw std::invalid_argument(what);
}

// The fields that BuildBmp writes must add up to these sizes. V4, for example, is the 40 bytes of
// Info, 16 of masks, 4 of colour space and 48 of end points and gamma: 108.
std::uint32_t HeaderSize(BmpHeader header) {
  switch (header) {
    case BmpHeader::Core:
      return 12;
    case BmpHeader::Info:
      return 40;
    case BmpHeader::V2:
      return 52;
    case BmpHeader::V3:
      return 56;
    case BmpHeader::V4:
      return 108;
    case BmpHeader::V5:
      return 124;
  }
  throw std::invalid_argument("unknown header kind");
}

std::uint8_t Red(std::uint32_t colour) { return static_cast<std::uint8_t>(colour >> 16); }
std::uint8_t Green(std::uint32_t colour) { return static_cast<std::uint8_t>(colour >> 8); }
std::uint8_t Blue(std::uint32_t colour) { return static_cast<std::uint8_t>(colour); }
std::uint8_t Alpha(std::uint32_t colour) { return static_cast<std::uint8_t>(colour >> 24); }

bool IsIndexed(std::uint16_t bitCount) { return bitCount <= 8; }

void Append16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Lowest byte first, as BMP stores numbers: 0x11223344 becomes 44 33 22 11.
void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Expects one row by itself, since it pads by the length of the whole vector.
void PadToFour(std::vector<std::uint8_t>& row) {
  while (row.size() % 4 != 0) row.push_back(0);
}

bool IsBitfields(BmpCompression compression) {
  return compression == BmpCompression::Bitfields || compression == BmpCompression::AlphaBitfields;
}

// How many masks (red, green, blue, alpha) the header itself holds.
int MasksInHeader(BmpHeader header) {
  switch (header) {
    case BmpHeader::Core:
    case BmpHeader::Info:
      return 0;
    case BmpHeader::V2:
      return 3;
    default:
      return 4;
  }
}

// The masks that the pixels are packed by: the caller's, or the defaults.
BmpMasks MasksOf(const BmpOptions& options) {
  // Without bit fields the caller's masks are ignored and the layout is fixed: 5-5-5 for 16 bits,
  // one byte a channel for the rest.
  if (!IsBitfields(options.compression)) {
    if (options.bitCount == 16) return {0x7C00, 0x03E0, 0x001F, 0};
    return {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  }
  const BmpMasks& given = options.masks;
  // One non-zero mask makes the whole set the caller's: masks left at zero are not filled in from
  // the defaults, and their channels are dropped.
  if (given.red != 0 || given.green != 0 || given.blue != 0 || given.alpha != 0) return given;
  if (options.bitCount == 16) return {0xF800, 0x07E0, 0x001F, 0};
  // Alpha gets a default mask only where the file stores a fourth one. A 32-bit V2 file with
  // Bitfields has three, so its top byte stays zero.
  const bool roomForAlpha =
      options.compression == BmpCompression::AlphaBitfields || MasksInHeader(options.header) == 4;
  return {0x00FF0000, 0x0000FF00, 0x000000FF, roomForAlpha ? 0xFF000000u : 0};
}

// The 8-bit `channel` in the bit field `mask`.
std::uint32_t Field(std::uint8_t channel, std::uint32_t mask) {
  // A zero mask has no lowest set bit for the next loop to find.
  if (mask == 0) return 0;
  int low = 0;
  while ((mask >> low & 1) == 0) ++low;
  // Only the lowest unbroken run of set bits is measured. For 0x07E0, low is 5 and width is 6.
  int width = 0;
  while (low + width < 32 && (mask >> (low + width) & 1) != 0) ++width;
  std::uint64_t value = 0;
  if (width <= 8) {
    // Narrow fields keep the channel's top bits: 0xC8 in the mask 0x07E0 gives 0xC8 >> 2 = 0x32,
    // which shifted left by 5 is 0x640.
    value = channel >> (8 - width);
  } else {
    // Wide fields repeat the channel and drop the excess low bits, so that 0xFF sets the whole
    // field. For ten bits, 0xC8 becomes 0xC8C8, and >> 6 leaves 0x323.
    for (int filled = 0; filled < width; filled += 8) value = value << 8 | channel;
    value >>= ((width + 7) / 8 * 8 - width);
  }
  return static_cast<std::uint32_t>(value << low) & mask;
}

// Colours are numbered by first appearance from the top of the picture, whatever order the rows
// are stored in. Whole values are compared, so colours that differ only in alpha take separate
// entries.
std::vector<std::uint32_t> BuildPalette(const Picture& picture, std::uint16_t bitCount) {
  std::vector<std::uint32_t> palette;
  for (std::uint32_t colour : picture.pixels) {
    if (std::find(palette.begin(), palette.end(), colour) == palette.end())
      palette.push_back(colour);
  }
  Require(palette.size() <= (std::size_t{1} << bitCount), "too many colours for the bit count");
  return palette;
}

std::vector<std::uint8_t> IndexRow(const Picture& picture, std::int32_t y,
                                   const std::vector<std::uint32_t>& palette) {
  std::vector<std::uint8_t> indices;
  for (std::int32_t x = 0; x < picture.width; ++x) {
    // The colour is always found, because the palette was built from this same picture. It has at
    // most 256 entries, so the index fits a byte.
    const auto found = std::find(palette.begin(), palette.end(), picture.At(x, y));
    indices.push_back(static_cast<std::uint8_t>(found - palette.begin()));
  }
  return indices;
}

// Indices packed most significant bits first, as BMP rows keep them.
std::vector<std::uint8_t> PackIndices(const std::vector<std::uint8_t>& indices,
                                      std::uint16_t bitCount) {
  std::vector<std::uint8_t> row;
  const int perByte = 8 / bitCount;
  for (std::size_t i = 0; i < indices.size(); i += static_cast<std::size_t>(perByte)) {
    std::uint8_t packed = 0;
    for (int k = 0; k < perByte; ++k) {
      const std::size_t at = i + static_cast<std::size_t>(k);
      // Places after the last pixel of the row are filled with index 0.
      const std::uint8_t index = at < indices.size() ? indices[at] : 0;
      // With 4 bits, indices 3 and 10 pack into 0x3A; with 1 bit, the first pixel lands in bit 7.
      packed = static_cast<std::uint8_t>(packed | (index << (8 - bitCount * (k + 1))));
    }
    row.push_back(packed);
  }
  PadToFour(row);
  return row;
}

std::vector<std::uint8_t> PackDirect(const Picture& picture, std::int32_t y,
                                     const BmpOptions& options) {
  std::vector<std::uint8_t> row;
  const BmpMasks masks = MasksOf(options);
  for (std::int32_t x = 0; x < picture.width; ++x) {
    const std::uint32_t c = picture.At(x, y);
    // In 5-5-5, red 0xFF gives 0x7C00, green 0x80 gives 0x0200 and blue 0 nothing, so the pixel is
    // 0x7E00.
    const std::uint32_t value = Field(Red(c), masks.red) | Field(Green(c), masks.green) |
                                Field(Blue(c), masks.blue) | Field(Alpha(c), masks.alpha);
    switch (options.bitCount) {
      case 16:
        Append16(row, static_cast<std::uint16_t>(value));
        break;
      case 24:
        // 24-bit pixels have no masks in the file: the bytes go out directly and the packed value
        // is not used.
        row.insert(row.end(), {Blue(c), Green(c), Red(c)});
        break;
      case 32:
        Append32(row, value);
        break;
      default:
        Require(false, "unsupported bit count");
    }
  }
  // Three 24-bit pixels take 9 bytes and are padded to 12.
  PadToFour(row);
  return row;
}

// Encoded runs where pixels repeat, absolute runs of three or more where they do not, an
// end-of-line after each row and end-of-bitmap after the last.
void AppendRleRow(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& indices,
                  std::uint16_t bitCount) {
  const std::size_t width = indices.size();
  std::size_t i = 0;
  while (i < width) {
    std::size_t run = 1;
    while (i + run < width && run < 255 && indices[i + run] == indices[i]) ++run;
    // Counts the pixels before the next equal pair. For 1 2 3 4 4 it stops at 3, which at 8 bits
    // gives the absolute run 00 03 01 02 03 00 and then the encoded run 02 04.
    std::size_t literal = 0;
    if (run == 1) {
      // 254 fits the count byte and is even, so a full 8-bit run needs no padding.
      while (i + literal < width && literal < 254 &&
             !(i + literal + 1 < width && indices[i + literal + 1] == indices[i + literal])) {
        ++literal;
      }
    }
    // After a zero byte, the values 0, 1 and 2 are the codes for end of line, end of bitmap and
    // delta, so an absolute run cannot be shorter than three. One or two lone pixels go out as
    // encoded runs of length one.
    if (literal >= 3) {
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>(literal));
      std::vector<std::uint8_t> data;
      if (bitCount == 8) {
        data.assign(indices.begin() + static_cast<std::ptrdiff_t>(i),
                    indices.begin() + static_cast<std::ptrdiff_t>(i + literal));
      } else {
        // Two pixels share a byte, the first in the high half: 1 2 3 becomes 0x12 0x30. The count
        // written above is still in pixels.
        for (std::size_t k = 0; k < literal; k += 2) {
          const std::uint8_t low = k + 1 < literal ? indices[i + k + 1] : 0;
          data.push_back(static_cast<std::uint8_t>(indices[i + k] << 4 | low));
        }
      }
      if (data.size() % 2 != 0) data.push_back(0);  // absolute runs end on a 16-bit boundary
      out.insert(out.end(), data.begin(), data.end());
      i += literal;
    } else {
      out.push_back(static_cast<std::uint8_t>(run));
      // A 4-bit encoded run alternates between the two halves of its byte, so both must hold the
      // same index.
      out.push_back(bitCount == 8 ? indices[i]
                                  : static_cast<std::uint8_t>(indices[i] << 4 | indices[i]));
      i += run;
    }
  }
}

// Runs before anything is built; later code relies on it, as PackIndices does when it divides 8 by
// the bit count.
void CheckOptions(const Picture& picture, const BmpOptions& options) {
  Require(picture.width > 0 && picture.height > 0, "picture is empty");
  Require(picture.pixels.size() ==
              static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height),
          "picture has the wrong number of pixels");
  const std::uint16_t bits = options.bitCount;
  Require(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32,
          "unsupported bit count");
  switch (options.compression) {
    case BmpCompression::Rgb:
      break;
    case BmpCompression::Rle8:
      Require(bits == 8, "RLE8 needs 8 bits");
      break;
    case BmpCompression::Rle4:
      Require(bits == 4, "RLE4 needs 4 bits");
      break;
    case BmpCompression::Bitfields:
    case BmpCompression::AlphaBitfields:
      Require(bits == 16 || bits == 32, "bit fields need 16 or 32 bits");
      break;
  }
  // Core stores width and height in 16 bits and has no field that could name a compression.
  Require(
      options.header != BmpHeader::Core || (options.compression == BmpCompression::Rgb &&
                                            picture.width <= 0x7FFF && picture.height <= 0x7FFF),
      "the Core header keeps only small uncompressed images");
}

}  // namespace

Picture Picture::Filled(std::int32_t width, std::int32_t height, std::uint32_t colour) {
  // Comes before the casts below, which would turn a negative size into a huge count.
  Require(width > 0 && height > 0, "picture is empty");
  return Picture{width, height,
                 std::vector<std::uint32_t>(
                     static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colour)};
}

// The letter a takes the first colour, b the second, and letters beyond the last colour start
// over: with three colours, d is the first again. The rows must all be as long as the first.
Picture Picture::FromLetters(std::span<const char* const> rows,
                             std::span<const std::uint32_t> colours) {
  Require(!rows.empty() && !colours.empty(), "no rows or no colours");
  const std::size_t width = std::strlen(rows[0]);
  // Filled also rejects a first row without letters, as its width would be 0.
  Picture picture =
      Filled(static_cast<std::int32_t>(width), static_cast<std::int32_t>(rows.size()), 0);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    const char* row = rows[static_cast<std::size_t>(y)];
    Require(std::strlen(row) == width, "rows differ in length");
    for (std::int32_t x = 0; x < picture.width; ++x) {
      const auto letter = static_cast<std::size_t>(row[x] - 'a');
      picture.Set(x, y, colours[letter % colours.size()]);
    }
  }
  return picture;
}

// Cuts an 8-bit channel to its top bits and widens it again by repeating them. With 5 bits, 0xC8
// keeps 0x19; repeated, that is 0x339, and dropping the two surplus bits gives 0xCE. The bit count
// must be at least 1, or the loop would not advance.
std::uint32_t WidenedChannel(std::uint32_t channel, int bits) {
  if (bits >= 8) return channel;
  const std::uint32_t kept = channel >> (8 - bits);
  std::uint32_t widened = 0;
  int filled = 0;
  for (; filled < 8; filled += bits) widened = widened << bits | kept;
  return widened >> (filled - 8);
}

// The bounds check is on the combined index, not on x and y apart, so callers must keep x below
// the width: x equal to it means the first pixel of the next row.
std::uint32_t Picture::At(std::int32_t x, std::int32_t y) const {
  return pixels.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x));
}

void Picture::Set(std::int32_t x, std::int32_t y, std::uint32_t colour) {
  pixels.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(x)) = colour;
}

// Overwrites bytes that are already there and never lengthens the file; an offset past the end
// throws std::out_of_range.
void PutLe16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  PutLe16(bytes, offset, static_cast<std::uint16_t>(value));
  PutLe16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

BmpFile BuildBmp(const Picture& picture, const BmpOptions& options) {
  CheckOptions(picture, options);
  const std::uint16_t bits = options.bitCount;
  const bool rle =
      options.compression == BmpCompression::Rle8 || options.compression == BmpCompression::Rle4;
  const bool core = options.header == BmpHeader::Core;

  // Stays empty above 8 bits, so it adds nothing to the offset, the colour count or the output.
  std::vector<std::uint32_t> palette;
  if (IsIndexed(bits)) {
    palette = BuildPalette(picture, bits);
    // The Core header has no colour count: its palette always has every entry.
    if (core) palette.resize(std::size_t{1} << bits, 0xFF000000);
  }

  std::vector<std::uint8_t> pixelData;
  for (std::int32_t stored = 0; stored < picture.height; ++stored) {
    // Rows are stored bottom first unless topDown is set: with a height of 3, the first stored row
    // is picture row 2.
    const std::int32_t y = options.topDown ? stored : picture.height - 1 - stored;
    if (!IsIndexed(bits)) {
      const std::vector<std::uint8_t> row = PackDirect(picture, y, options);
      pixelData.insert(pixelData.end(), row.begin(), row.end());
    } else if (rle) {
      AppendRleRow(pixelData, IndexRow(picture, y, palette), bits);
      // The marker is chosen here because AppendRleRow cannot tell which row it has: 0 0 ends a
      // row, and the last row gets 0 1 in its place.
      pixelData.insert(pixelData.end(),
                       {0, stored + 1 == picture.height ? std::uint8_t{1} : std::uint8_t{0}});
    } else {
      const std::vector<std::uint8_t> row = PackIndices(IndexRow(picture, y, palette), bits);
      pixelData.insert(pixelData.end(), row.begin(), row.end());
    }
  }

  const bool bitfields = IsBitfields(options.compression);
  const BmpMasks masks = MasksOf(options);
  const std::uint32_t maskWords[] = {masks.red, masks.green, masks.blue, masks.alpha};
  const int masksWanted = options.compression == BmpCompression::AlphaBitfields ? 4 : 3;
  const int masksInHeader = MasksInHeader(options.header);
  const std::uint32_t headerSize = HeaderSize(options.header);
  // Masks that the header has no room for follow it. Info with Bitfields needs 12 more bytes, V2
  // with AlphaBitfields 4, and V4 none.
  const auto masksAfterHeader = static_cast<std::uint32_t>(
      bitfields && masksWanted > masksInHeader ? 4 * (masksWanted - masksInHeader) : 0);
  // Core palette entries are three bytes long, without the fourth, reserved byte.
  const auto paletteBytes = static_cast<std::uint32_t>(palette.size() * (core ? 3 : 4));
  // An Info file at 4 bits with three colours has its pixels at 14 + 40 + 0 + 12 = 66.
  const std::uint32_t pixelOffset =
      static_cast<std::uint32_t>(kFileHeaderSize) + headerSize + masksAfterHeader + paletteBytes;

  std::vector<std::uint8_t> out;
  out.insert(out.end(), {'B', 'M'});
  Append32(out, pixelOffset + static_cast<std::uint32_t>(pixelData.size()));
  Append32(out, 0);  // reserved
  Append32(out, pixelOffset);

  Append32(out, headerSize);
  // A negative height marks the rows as stored top first.
  const std::int32_t storedHeight = options.topDown ? -picture.height : picture.height;
  if (core) {
    Append16(out, static_cast<std::uint16_t>(picture.width));
    Append16(out, static_cast<std::uint16_t>(storedHeight));
    Append16(out, 1);
    Append16(out, bits);
  } else {
    Append32(out, static_cast<std::uint32_t>(picture.width));
    Append32(out, static_cast<std::uint32_t>(storedHeight));
    Append16(out, 1);
    Append16(out, bits);
    // The enumerator's value goes into the file as it is, so the enum must keep the format's own
    // numbers.
    Append32(out, static_cast<std::uint32_t>(options.compression));
    Append32(out, static_cast<std::uint32_t>(pixelData.size()));
    Append32(out, 2835);  // 72 dots per inch, in dots per metre
    Append32(out, 2835);
    // The count tells readers where a short palette ends: three colours at 4 bits are three
    // entries, not 16.
    Append32(out, static_cast<std::uint32_t>(palette.size()));
    Append32(out, 0);  // all colours important
    // The mask fields belong to the header's size, so without bit fields they are written as
    // zeros, not left out.
    for (int i = 0; i < masksInHeader; ++i) Append32(out, bitfields ? maskWords[i] : 0);
    if (options.header == BmpHeader::V4 || options.header == BmpHeader::V5) {
      Append32(out, 0x73524742);          // 'sRGB'
      out.insert(out.end(), 36 + 12, 0);  // colour-space end points and gamma, unused for sRGB
    }
    if (options.header == BmpHeader::V5) {
      Append32(out, 4);  // rendering intent: pictures
      Append32(out, 0);  // no profile
      Append32(out, 0);
      Append32(out, 0);  // reserved
    }
  }
  // Carries on from the first mask that the header did not hold, so none is written twice; the
  // count matches masksAfterHeader.
  for (int i = masksInHeader; bitfields && i < masksWanted; ++i) Append32(out, maskWords[i]);
  for (std::uint32_t colour : palette) {
    out.insert(out.end(), {Blue(colour), Green(colour), Red(colour)});
    if (!core) out.push_back(0);
  }
  out.insert(out.end(), pixelData.begin(), pixelData.end());
  return BmpFile{std::move(out), options.header};
}

// Reads the offset from the bytes, so it reflects an earlier SetPixelDataOffset.
std::uint32_t BmpFile::PixelDataOffset() const {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= std::uint32_t{bytes.at(kPixelDataOffsetOffset + i)} << (8 * i);
  return value;
}

// Changes only the stored number; the other setters still go by the header kind the file was built
// with.
void BmpFile::SetInfoHeaderSize(std::uint32_t size) { PutLe32(bytes, kInfoHeaderOffset, size); }

void BmpFile::SetWidth(std::int32_t width) {
  if (header == BmpHeader::Core) {
    // Core keeps only the low 16 bits of the value.
    PutLe16(bytes, kInfoHeaderOffset + 4, static_cast<std::uint16_t>(width));
  } else {
    PutLe32(bytes, kInfoHeaderOffset + 4, static_cast<std::uint32_t>(width));
  }
}

void BmpFile::SetHeight(std::int32_t height) {
  if (header == BmpHeader::Core) {
    // The narrower Core width puts the height at 6, after 4 + 2 bytes, where the others have it at
    // 8, after 4 + 4.
    PutLe16(bytes, kInfoHeaderOffset + 6, static_cast<std::uint16_t>(height));
  } else {
    PutLe32(bytes, kInfoHeaderOffset + 8, static_cast<std::uint32_t>(height));
  }
}

void BmpFile::SetPlanes(std::uint16_t planes) {
  PutLe16(bytes, kInfoHeaderOffset + (header == BmpHeader::Core ? 8 : 12), planes);
}

void BmpFile::SetBitCount(std::uint16_t bitCount) {
  PutLe16(bytes, kInfoHeaderOffset + (header == BmpHeader::Core ? 10 : 14), bitCount);
}

void BmpFile::SetPixelDataOffset(std::uint32_t offset) {
  PutLe32(bytes, kPixelDataOffsetOffset, offset);
}

void BmpFile::SetCompression(std::uint32_t compression) {
  // The Core header is 12 bytes long, so offset 16 would land in the palette or the pixels.
  Require(header != BmpHeader::Core, "the Core header has no compression field");
  PutLe32(bytes, kInfoHeaderOffset + 16, compression);
}

void BmpFile::SetColoursUsed(std::uint32_t count) {
  Require(header != BmpHeader::Core, "the Core header has no colour count");
  PutLe32(bytes, kInfoHeaderOffset + 32, count);
}

// Everything from the stored offset on is replaced, so a changed offset moves the cut. The file
// size is updated; the image size in the info header keeps its value.
void BmpFile::ReplacePixelData(const std::vector<std::uint8_t>& data) {
  const std::uint32_t offset = PixelDataOffset();
  Require(offset <= bytes.size(), "the pixel data offset lies past the end");
  bytes.resize(offset);
  bytes.insert(bytes.end(), data.begin(), data.end());
  PutLe32(bytes, kFileSizeOffset, static_cast<std::uint32_t>(bytes.size()));
}

// The size fields keep their values, so the file then announces more bytes than it has. Setting a
// field that was cut off throws std::out_of_range.
void BmpFile::Truncate(std::size_t length) {
  Require(length <= bytes.size(), "cannot truncate to a greater length");
  bytes.resize(length);
}

}  // namespace test_support
