/*
 * Checks a BMP file's headers and reduces them to a BmpLayout that the decoder can follow without
 * looking at the headers again. ReadBmpHeaders works forward through the file, testing the length
 * before it reads each part: the info header, then the palette or the masks, then the pixel data.
 * The helpers share headersEnd, which moves past what they consume and finally gives the lowest
 * offset where pixels may start. Palette and pixels are spans into the caller's bytes, which must
 * outlive the layout. After a failure the layout may be partly filled.
 */
#include "app/codecs/bmp_header.h"

#include <cstdlib>
#include <limits>

#include "app/codecs/bmp_bitfields.h"
#include "app/codecs/bmp_format.h"
#include "app/codecs/decode_failure.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {
namespace {

using bmp_format::kAlphaBitfields;
using bmp_format::kBitfields;
using bmp_format::kRgb;
using bmp_format::kRle4;
using bmp_format::kRle8;

// Offsets are 64-bit so that sums with 32-bit values from the file cannot wrap before they are
// compared with its length.
constexpr std::uint64_t kFileHeaderSize = bmp_format::kFileHeaderBytes;
constexpr std::uint64_t kPixelDataOffsetAt = 10;
constexpr std::uint64_t kInfoHeaderAt = 14;

// The info header sizes of the known versions.
constexpr std::uint32_t kCoreHeader = 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr std::uint32_t kInfoHeader = bmp_format::kInfoHeaderBytes;
constexpr std::uint32_t kV2Header = 52;   // red, green and blue masks inside the header
constexpr std::uint32_t kV3Header = 56;   // and an alpha mask
constexpr std::uint32_t kOs2Header = 64;  // OS/2 2.x: the 40-byte fields, then its own
constexpr std::uint32_t kV4Header = bmp_format::kV4HeaderBytes;
constexpr std::uint32_t kV5Header = 124;
// 14 + 40 = 54, which is also where mask words start when they follow a 40-byte header.
constexpr std::uint64_t kMasksInHeaderAt = kInfoHeaderAt + kInfoHeader;

// 8-8-8 and, for 16 bits, 5-5-5: what pixels without bit fields hold.
constexpr BmpMasks kDefault32 = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
constexpr BmpMasks kDefault16 = {0x7C00, 0x03E0, 0x001F, 0};
// A 32-bit file without bit fields has alpha only when its header names exactly this mask.
constexpr std::uint32_t kAlphaByte = 0xFF000000;

struct InfoHeader {
  std::uint32_t size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t coloursUsed = 0;
};

// Neither reader checks bounds; the caller must have made sure that the bytes at `at` exist.
std::uint16_t Le16(std::span<const std::uint8_t> file, std::uint64_t at) {
  return static_cast<std::uint16_t>(file[at] | file[at + 1] << 8);
}

std::uint32_t Le32(std::span<const std::uint8_t> file, std::uint64_t at) {
  return std::uint32_t{Le16(file, at)} | std::uint32_t{Le16(file, at + 2)} << 16;
}

// Needs all `size` bytes of the header to be in the file, and a known size: the longer form reads
// up to byte 36 of the header.
InfoHeader ReadInfoHeader(std::span<const std::uint8_t> file, std::uint32_t size) {
  const std::uint64_t at = kInfoHeaderAt;
  InfoHeader header;
  header.size = size;
  if (size == kCoreHeader) {
    // Sign-extended, so 0xFFFF becomes -1 and is refused later as a width. Compression and colour
    // count keep their defaults, kRgb and 0, as this header has neither.
    header.width = static_cast<std::int16_t>(Le16(file, at + 4));
    header.height = static_cast<std::int16_t>(Le16(file, at + 6));
    header.planes = Le16(file, at + 8);
    header.bitCount = Le16(file, at + 10);
    return header;
  }
  header.width = static_cast<std::int32_t>(Le32(file, at + 4));
  header.height = static_cast<std::int32_t>(Le32(file, at + 8));
  header.planes = Le16(file, at + 12);
  header.bitCount = Le16(file, at + 14);
  header.compression = Le32(file, at + 16);
  header.coloursUsed = Le32(file, at + 32);
  return header;
}

bool IsKnownHeaderSize(std::uint32_t size) {
  return size == kCoreHeader || size == kInfoHeader || size == kV2Header || size == kV3Header ||
         size == kOs2Header || size == kV4Header || size == kV5Header;
}

// How many of the masks (red, green, blue, alpha) the info header itself holds. The OS/2
// header has other fields there.
int MasksInHeader(std::uint32_t size) {
  if (size == kV2Header) return 3;
  if (size == kV3Header || size == kV4Header || size == kV5Header) return 4;
  return 0;
}

bool IsKnownBitCount(std::uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Also keeps later steps simple: run-length data always has a palette, and 24-bit pixels never
// have masks.
bool CompressionFitsBitCount(std::uint32_t compression, std::uint16_t bits) {
  switch (compression) {
    case kRgb:
      return true;
    case kRle8:
      return bits == 8;
    case kRle4:
      return bits == 4;
    case kBitfields:
    case kAlphaBitfields:
      return bits == 16 || bits == 32;
    default:
      return false;
  }
}

BmpPixelCoding CodingOf(std::uint32_t compression) {
  switch (compression) {
    case kRle8:
      return BmpPixelCoding::Rle8;
    case kRle4:
      return BmpPixelCoding::Rle4;
    case kBitfields:
    case kAlphaBitfields:
      return BmpPixelCoding::Bitfields;
    default:
      return BmpPixelCoding::Rgb;
  }
}

Status Reject(std::string text, std::string& reason) {
  return Fail(Status::InvalidParameter, std::move(text), reason);
}

// The masks of 16- and 32-bit pixels, read from the header and from the words after it, and
// where the headers end once they are counted.
Status ReadMasks(std::span<const std::uint8_t> file, const InfoHeader& header, BmpLayout& layout,
                 std::uint64_t& headersEnd, std::string& reason) {
  const int inHeader = MasksInHeader(header.size);
  // The fourth mask word lies at 54 + 12 = 66, inside even the 56-byte header, which ends at 70.
  const std::uint32_t headerAlpha = inHeader == 4 ? Le32(file, kMasksInHeaderAt + 12) : 0;
  if (header.compression == kRgb) {
    layout.masks = header.bitCount == 16 ? kDefault16 : kDefault32;
    if (header.bitCount == 32 && headerAlpha == kAlphaByte) layout.masks.alpha = kAlphaByte;
    return Status::Ok;
  }
  const int wanted = header.compression == kAlphaBitfields ? 4 : 3;
  // Alpha starts from the header's own mask, so a file with kBitfields, which asks for three masks
  // only, still keeps the alpha its header names.
  std::uint32_t masks[4] = {0, 0, 0, headerAlpha};
  for (int i = 0; i < inHeader && i < 3; ++i)
    masks[i] = Le32(file, kMasksInHeaderAt + std::size_t{4} * static_cast<std::size_t>(i));
  // Fetches the masks that the header lacks. A 40-byte header with kBitfields reads three words at
  // 54, 58 and 62 and moves headersEnd to 66; a 52-byte one with kAlphaBitfields reads just the
  // alpha word at 66; headers that hold four masks read nothing here.
  for (int i = inHeader; i < wanted; ++i) {
    if (headersEnd + 4 > file.size())
      return Reject("colour masks run past the end of the file", reason);
    masks[i] = Le32(file, headersEnd);
    headersEnd += 4;
  }
  layout.masks = {masks[0], masks[1], masks[2], masks[3]};
  // BmpBitfields may be built only from masks that pass this test; the defaults returned above do
  // not go through it.
  std::string fault = FindMaskFault(layout.masks, header.bitCount);
  if (!fault.empty()) return Reject(std::move(fault), reason);
  return Status::Ok;
}

Status ReadPalette(std::span<const std::uint8_t> file, const InfoHeader& header, BmpLayout& layout,
                   std::uint64_t& headersEnd, std::string& reason) {
  // The core header has no colour count: its palette always has every entry.
  const std::uint64_t colours =
      header.coloursUsed != 0 ? header.coloursUsed : std::uint64_t{1} << header.bitCount;
  // The limit is 256 whatever the bit count, so a 4-bit file may list more than 16 colours. It
  // also bounds the byte count below to 1024.
  if (colours > 256) {
    return Reject("palette of " + std::to_string(colours) + " colours is larger than 256", reason);
  }
  layout.paletteEntryBytes = header.size == kCoreHeader ? 3 : 4;
  const std::uint64_t bytes = colours * static_cast<std::uint64_t>(layout.paletteEntryBytes);
  if (headersEnd + bytes > file.size())
    return Reject("palette runs past the end of the file", reason);
  // May hold fewer entries than the bit count can index, when the header gives a smaller colour
  // count.
  layout.palette = file.subspan(headersEnd, bytes);
  // With a 40-byte header and 16 colours this moves the end from 54 to 54 + 64 = 118.
  headersEnd += bytes;
  return Status::Ok;
}

}  // namespace

bool LooksLikeBmp(std::span<const std::uint8_t> file) {
  return file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
}

Status ReadBmpHeaders(std::span<const std::uint8_t> file, BmpLayout& layout, std::string& reason,
                      std::int64_t maxPixels) {
  layout = BmpLayout();
  const std::uint64_t length = file.size();
  // 18 bytes cover the info header's size field at 14 and the pixel data offset at 10, the two
  // fields read without a further length check.
  if (length < kFileHeaderSize + 4) return Reject("file header is truncated", reason);
  const std::uint32_t headerSize = Le32(file, kInfoHeaderAt);
  if (!IsKnownHeaderSize(headerSize)) {
    return Reject("unsupported info header size " + std::to_string(headerSize), reason);
  }
  if (length < kFileHeaderSize + headerSize) return Reject("info header is truncated", reason);

  const InfoHeader header = ReadInfoHeader(file, headerSize);
  if (header.planes != 1)
    return Reject("plane count " + std::to_string(header.planes) + " is not 1", reason);
  if (!IsKnownBitCount(header.bitCount)) {
    return Reject("unsupported bit count " + std::to_string(header.bitCount), reason);
  }
  if (!CompressionFitsBitCount(header.compression, header.bitCount)) {
    return Reject("unsupported compression " + std::to_string(header.compression) + " for " +
                      std::to_string(header.bitCount) + "-bit pixels",
                  reason);
  }
  if (header.width <= 0)
    return Reject("width " + std::to_string(header.width) + " is not positive", reason);
  if (header.height == 0) return Reject("height is zero", reason);
  // This value has no positive 32-bit counterpart, so std::abs below would be undefined for it.
  if (header.height == std::numeric_limits<std::int32_t>::min())
    return Reject("height is out of range", reason);
  const std::int32_t rows = std::abs(header.height);
  // Multiplied in 64 bits: 65536 x 65536 would not fit in 32.
  if (std::int64_t{header.width} * rows > maxPixels) {
    return Fail(Status::ValueOverflow, PixelLimitReason(header.width, rows, maxPixels), reason);
  }

  layout.width = header.width;
  layout.height = rows;
  layout.topDown = header.height < 0;
  layout.bitCount = header.bitCount;
  layout.coding = CodingOf(header.compression);
  // Bits rounded up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, 16 bytes.
  layout.rowBytes =
      (std::uint64_t{static_cast<std::uint32_t>(header.width)} * header.bitCount + 31) / 32 * 4;

  std::uint64_t headersEnd = kFileHeaderSize + headerSize;
  // A 24-bit file may still carry a colour table; it is not read, and the pixel data offset leads
  // past it.
  const Status status = header.bitCount <= 8 ? ReadPalette(file, header, layout, headersEnd, reason)
                        : header.bitCount == 24
                            ? Status::Ok
                            : ReadMasks(file, header, layout, headersEnd, reason);
  if (status != Status::Ok) return status;

  const std::uint32_t pixelOffset = Le32(file, kPixelDataOffsetAt);
  // A gap between the headers and the pixels is accepted, an overlap is not.
  if (pixelOffset < headersEnd) {
    return Reject("pixel data offset " + std::to_string(pixelOffset) + " lies inside the headers",
                  reason);
  }
  if (pixelOffset >= length) {
    return Reject(
        "pixel data offset " + std::to_string(pixelOffset) + " lies past the end of the file",
        reason);
  }
  // Runs to the end of the file, so it can include bytes after the last row.
  layout.pixels = file.subspan(pixelOffset);
  // The length of run-length data does not follow from the image's size, so only its first byte is
  // known to exist here; the rest is for DecodeRle to judge.
  const bool rle = layout.coding == BmpPixelCoding::Rle8 || layout.coding == BmpPixelCoding::Rle4;
  // Rows are padded to 4 bytes, and the last row's padding must be there too.
  if (!rle && layout.rowBytes * static_cast<std::uint64_t>(rows) > layout.pixels.size()) {
    return Reject("pixel data runs past the end of the file", reason);
  }
  return Status::Ok;
}

}  // namespace Gdiplus
