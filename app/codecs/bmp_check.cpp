/*
 * Decides from the raw bytes whether a BMP file can be handed to the reader, and reports its size
 * if so. CheckBmpFile works from the front of the file: header size, header fields, pixel count,
 * end of the palette, then the pixel data. The order matters, since each step relies on bounds or
 * ranges that earlier ones established. The first fault ends the check with a status and a reason.
 * For colour masks only the room after a short header is checked here, not their values.
 */
#include "app/codecs/bmp_check.h"

#include <cstdlib>
#include <limits>

#include "app/codecs/bmp_rle_check.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {
namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint64_t kPixelDataOffsetAt = 10;
constexpr std::uint64_t kInfoHeaderAt = 14;

// The info header sizes that the reader knows. Any other it would misread as the core one.
constexpr std::uint32_t kCoreHeader = 12;   // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kOs2Header = 64;    // OS/2 2.x: the 40-byte fields, then its own
constexpr std::uint32_t kV4Header = 108;    // colour masks inside the header from here on
constexpr std::uint32_t kV5Header = 124;

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitfields = 3;
constexpr std::uint64_t kColourMaskBytes = 12;

// The defaults serve the 12-byte core header, which has no compression or colour count: it reads
// as uncompressed with a full palette.
struct InfoHeader {
  std::uint32_t size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t coloursUsed = 0;
};

// Neither this nor Le32 checks bounds, so the caller must first have compared `at` and the field's
// size with the file's length.
std::uint16_t Le16(std::span<const std::uint8_t> file, std::uint64_t at) {
  return static_cast<std::uint16_t>(file[at] | file[at + 1] << 8);
}

std::uint32_t Le32(std::span<const std::uint8_t> file, std::uint64_t at) {
  return std::uint32_t{Le16(file, at)} | std::uint32_t{Le16(file, at + 2)} << 16;
}

// Reads the fields as the reader does, including its signed 16-bit core sizes.
InfoHeader ReadInfoHeader(std::span<const std::uint8_t> file, std::uint32_t size) {
  const std::uint64_t at = kInfoHeaderAt;
  InfoHeader header;
  header.size = size;
  if (size == kCoreHeader) {
    // The cast keeps the sign: a stored 0xFFFF becomes -1, which CheckBmpFile then refuses as a
    // width.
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
  return size == kCoreHeader || size == kInfoHeader || size == kOs2Header || size == kV4Header ||
         size == kV5Header;
}

bool IsKnownBitCount(std::uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool CompressionFitsBitCount(std::uint32_t compression, std::uint16_t bits) {
  switch (compression) {
    case kRgb: return true;
    case kRle8: return bits == 8;
    case kRle4: return bits == 4;
    case kBitfields: return bits == 16 || bits == 32;
    default: return false;
  }
}

BmpCheck Reject(Status status, std::string reason) {
  BmpCheck check;
  check.status = status;
  check.reason = std::move(reason);
  return check;
}

BmpCheck Reject(std::string reason) { return Reject(Status::InvalidParameter, std::move(reason)); }

// Where the headers, the masks after a short header and the palette end, for a file whose
// info header has passed its checks; fails when they run past the end of the file.
BmpCheck CheckHeadersEnd(const InfoHeader& header, std::uint64_t length, std::uint64_t& headersEnd) {
  // For an 8-bit file with a 40-byte header and a full palette this ends at 14 + 40 + 256 * 4 =
  // 1078.
  headersEnd = kFileHeaderSize + header.size;
  // From kV4Header on the masks lie within header.size, so adding them again would refuse valid
  // pixel offsets.
  if (header.compression == kBitfields && header.size < kV4Header) {
    headersEnd += kColourMaskBytes;
    if (headersEnd > length) return Reject("colour masks run past the end of the file");
  }
  if (header.bitCount <= 8) {
    // A count of zero means as many colours as the pixel can index: 16 for 4 bits.
    const std::uint64_t colours = header.coloursUsed != 0 ? header.coloursUsed : 1u << header.bitCount;
    if (colours > 256) return Reject("palette of " + std::to_string(colours) + " colours is larger than 256");
    headersEnd += colours * (header.size == kCoreHeader ? 3 : 4);
    if (headersEnd > length) return Reject("palette runs past the end of the file");
  }
  // A default BmpCheck stands for success; the caller goes on only while its status is Ok.
  return {};
}

}  // namespace

// CheckBmpFile does not test this signature itself.
bool LooksLikeBmp(std::span<const std::uint8_t> file) {
  return file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
}

BmpCheck CheckBmpFile(std::span<const std::uint8_t> file) {
  const std::uint64_t length = file.size();
  // The 4 extra bytes are the info header's size field, which has to be readable before the
  // header's full length is known.
  if (length < kFileHeaderSize + 4) return Reject("file header is truncated");
  const std::uint32_t headerSize = Le32(file, kInfoHeaderAt);
  if (!IsKnownHeaderSize(headerSize)) return Reject("unsupported info header size " + std::to_string(headerSize));
  if (length < kFileHeaderSize + headerSize) return Reject("info header is truncated");

  const InfoHeader header = ReadInfoHeader(file, headerSize);
  if (header.planes != 1) return Reject("plane count " + std::to_string(header.planes) + " is not 1");
  if (!IsKnownBitCount(header.bitCount)) return Reject("unsupported bit count " + std::to_string(header.bitCount));
  if (!CompressionFitsBitCount(header.compression, header.bitCount)) {
    return Reject("unsupported compression " + std::to_string(header.compression) + " for " +
                  std::to_string(header.bitCount) + "-bit pixels");
  }
  if (header.width <= 0) return Reject("width " + std::to_string(header.width) + " is not positive");
  if (header.height == 0) return Reject("height is zero");
  // The lowest 32-bit value has no positive counterpart, so it must be refused before std::abs
  // below.
  if (header.height == std::numeric_limits<std::int32_t>::min()) return Reject("height is out of range");
  const bool rle = header.compression == kRle8 || header.compression == kRle4;
  if (rle && header.height < 0) return Reject("a top-down bitmap cannot be compressed");

  const std::int32_t rows = std::abs(header.height);
  // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 and pass. This is the one fault
  // reported as ValueOverflow instead of InvalidParameter.
  if (std::int64_t{header.width} * rows > kMaxImagePixels) {
    return Reject(Status::ValueOverflow, "image of " + std::to_string(header.width) + " x " +
                                             std::to_string(rows) + " pixels is larger than the limit of " +
                                             std::to_string(kMaxImagePixels) + " pixels");
  }

  std::uint64_t headersEnd = 0;
  if (BmpCheck fault = CheckHeadersEnd(header, length, headersEnd); fault.status != Status::Ok) return fault;
  const std::uint32_t pixelOffset = Le32(file, kPixelDataOffsetAt);
  // A gap between the headers and the pixels is allowed; only an overlap is refused.
  if (pixelOffset < headersEnd) {
    return Reject("pixel data offset " + std::to_string(pixelOffset) + " lies inside the headers");
  }
  // An offset equal to the length is refused too, so at least one byte of pixel data follows.
  if (pixelOffset >= length) {
    return Reject("pixel data offset " + std::to_string(pixelOffset) + " lies past the end of the file");
  }

  BmpCheck check;
  check.width = header.width;
  check.height = rows;
  // Compressed rows have no fixed length, so the size formula below cannot apply; the codes
  // themselves have to be checked, from the pixel offset to the end of the file.
  if (rle) {
    std::string fault = FindRleFault(file.subspan(pixelOffset), header.width, rows, header.bitCount);
    if (!fault.empty()) return Reject(std::move(fault));
    // Run-length codes can skip over pixels, which decoding then leaves unwritten.
    check.needsPrefilledImage = true;
    return check;
  }
  // Rows are padded to 4 bytes, and the reader reads the padding of the last row too.
  const std::uint64_t rowBytes = (std::uint64_t{static_cast<std::uint32_t>(header.width)} * header.bitCount + 31) / 32 * 4;
  // Three 24-bit pixels take 72 bits, so a row is (72 + 31) / 32 * 4 = 12 bytes, 3 of them
  // padding. `rows` is used because header.height is negative for a top-down bitmap.
  if (pixelOffset + rowBytes * static_cast<std::uint64_t>(rows) > length) {
    return Reject("pixel data runs past the end of the file");
  }
  return check;
}

}  // namespace Gdiplus
