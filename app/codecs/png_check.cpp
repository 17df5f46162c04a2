#include "app/codecs/png_check.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <zlib.h>

namespace Gdiplus {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Length, type and CRC around each chunk's data.
constexpr std::uint64_t kChunkFraming = 12;
constexpr std::uint32_t kLargestLength = 0x7FFFFFFF;  // lengths and sizes are 31-bit
constexpr std::uint32_t kHeaderLength = 13;
// libpng's default limit on either side: past it libpng-based readers, the toolkit's
// included, refuse a well-formed file, so this program neither reads nor writes one.
constexpr std::uint32_t kReaderSideLimit = 1'000'000;

constexpr std::uint8_t kGrey = 0;
constexpr std::uint8_t kRgb = 2;
constexpr std::uint8_t kPalette = 3;
constexpr std::uint8_t kGreyAlpha = 4;
constexpr std::uint8_t kRgba = 6;

// The CRC-32 that PNG uses, over the chunk type and data; zlib's is several times faster
// than a byte-at-a-time table, which counts when IDAT is hundreds of megabytes.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
}

bool IsLetter(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// Uppercase first letter: a decoder that does not know the chunk must stop.
bool IsCritical(std::string_view type) { return type[0] >= 'A' && type[0] <= 'Z'; }

bool IsValidDepth(std::uint8_t colourType, std::uint8_t bitDepth) {
  switch (colourType) {
    case kGrey:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case kPalette:
      return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case kRgb:
    case kGreyAlpha:
    case kRgba:
      return bitDepth == 8 || bitDepth == 16;
    default:
      return false;
  }
}

std::string CheckSize(const char* what, std::uint32_t size) {
  if (size == 0) return std::string("PNG image ") + what + " is zero";
  if (size > kLargestLength)
    return std::string("PNG image ") + what + " " + std::to_string(size) + " is out of range";
  if (size > kReaderSideLimit) {
    return std::string("PNG image ") + what + " " + std::to_string(size) +
           " is larger than the PNG reader's limit of " + std::to_string(kReaderSideLimit);
  }
  return {};
}

// The 13 bytes of IHDR; sets `colourType` for the chunks that follow.
std::string CheckHeader(std::span<const std::uint8_t> data, std::uint8_t& colourType) {
  if (std::string fault = CheckSize("width", Be32(data, 0)); !fault.empty()) return fault;
  if (std::string fault = CheckSize("height", Be32(data, 4)); !fault.empty()) return fault;
  const std::uint8_t bitDepth = data[8];
  colourType = data[9];
  if (!IsValidDepth(colourType, bitDepth)) {
    return "PNG bit depth " + std::to_string(bitDepth) + " is not valid for colour type " +
           std::to_string(colourType);
  }
  if (data[10] != 0) return "PNG compression method " + std::to_string(data[10]) + " is unknown";
  if (data[11] != 0) return "PNG filter method " + std::to_string(data[11]) + " is unknown";
  if (data[12] > 1) return "PNG interlace method " + std::to_string(data[12]) + " is unknown";
  return {};
}

// What the chunks have shown so far, for the rules on their order.
struct Walk {
  bool headerSeen = false;
  std::uint8_t colourType = 0;
  bool paletteSeen = false;
  bool dataSeen = false;
  bool dataEnded = false;  // a chunk of another type has followed the IDAT chunks
};

// The order and contents of one chunk whose framing and CRC are right.
std::string CheckChunk(std::string_view type, std::span<const std::uint8_t> data, Walk& walk) {
  if (!walk.headerSeen) {
    if (type != "IHDR") return "PNG file does not start with an IHDR chunk";
    if (data.size() != kHeaderLength) {
      return "PNG IHDR chunk holds " + std::to_string(data.size()) + " bytes, not " +
             std::to_string(kHeaderLength);
    }
    walk.headerSeen = true;
    return CheckHeader(data, walk.colourType);
  }
  if (walk.dataSeen && type != "IDAT") walk.dataEnded = true;
  if (type == "IHDR") return "PNG file has a second IHDR chunk";
  if (type == "PLTE") {
    if (walk.paletteSeen) return "PNG file has a second PLTE chunk";
    if (walk.dataSeen) return "PNG PLTE chunk follows the image data";
    if (data.empty() || data.size() % 3 != 0 || data.size() > std::size_t{256} * 3) {
      return "PNG PLTE chunk of " + std::to_string(data.size()) + " bytes is not 1 to 256 colours";
    }
    walk.paletteSeen = true;
    return {};
  }
  if (type == "IDAT") {
    if (walk.dataEnded) return "PNG IDAT chunks are not consecutive";
    if (walk.colourType == kPalette && !walk.paletteSeen)
      return "PNG palette image has no PLTE chunk before its data";
    walk.dataSeen = true;
    return {};
  }
  if (IsCritical(type) && type != "IEND")
    return "PNG chunk " + std::string(type) + " is critical but unknown";
  return {};
}

}  // namespace

std::uint32_t Be32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

bool LooksLikePng(std::span<const std::uint8_t> file) {
  return file.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), file.begin());
}

std::string FindPngFault(std::span<const std::uint8_t> file) {
  const std::uint64_t length = file.size();
  Walk walk;
  for (std::uint64_t at = kSignature.size(); at < length;) {
    if (length - at < kChunkFraming) return "PNG chunk runs past the end of the file";
    const std::uint32_t dataLength = Be32(file, at);
    if (dataLength > kLargestLength)
      return "PNG chunk length " + std::to_string(dataLength) + " is out of range";
    if (dataLength > length - at - kChunkFraming) return "PNG chunk runs past the end of the file";

    const std::span<const std::uint8_t> typeBytes = file.subspan(at + 4, 4);
    if (!std::all_of(typeBytes.begin(), typeBytes.end(), IsLetter))
      return "PNG chunk type is not four letters";
    const std::string_view type(reinterpret_cast<const char*>(typeBytes.data()), typeBytes.size());
    const std::span<const std::uint8_t> data = file.subspan(at + 8, dataLength);
    if (Crc32(file.subspan(at + 4, 4 + std::uint64_t{dataLength})) !=
        Be32(file, at + 8 + dataLength)) {
      // A damaged ancillary chunk after IHDR is dropped, as libpng-based readers drop it: the
      // pixels are whole without it. libspng drops a damaged tRNS, the one it is handed.
      if (IsCritical(type) || !walk.headerSeen)
        return "PNG chunk " + std::string(type) + ": CRC mismatch";
      at += kChunkFraming + dataLength;
      continue;
    }
    if (std::string fault = CheckChunk(type, data, walk); !fault.empty()) return fault;
    if (type == "IEND") return walk.dataSeen ? std::string() : "PNG file has no IDAT chunk";
    at += kChunkFraming + dataLength;
  }
  return walk.headerSeen ? "PNG file ends before its IEND chunk" : "PNG file holds no chunks";
}

}  // namespace Gdiplus
