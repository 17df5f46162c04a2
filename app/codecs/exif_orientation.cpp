#include "app/codecs/exif_orientation.h"

#include <cstring>
#include <optional>

namespace Gdiplus {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;

using Bytes = std::span<const std::uint8_t>;

bool Is(Bytes bytes, std::size_t at, const char* text, std::size_t length) {
  return at <= bytes.size() && bytes.size() - at >= length &&
         std::memcmp(bytes.data() + at, text, length) == 0;
}

std::uint32_t BigEndian(Bytes bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

std::uint32_t LittleEndian(Bytes bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// Reads a TIFF structure (an EXIF block is one) in its byte order, within its bounds.
class TiffReader {
 public:
  explicit TiffReader(Bytes bytes) : bytes_(bytes) {}

  int Orientation() {
    if (bytes_.size() < 8) return 1;
    if (Is(bytes_, 0, "II", 2)) {
      little_ = true;
    } else if (!Is(bytes_, 0, "MM", 2)) {
      return 1;
    }
    const std::optional<std::uint64_t> magic = Read(2, 2);
    if (magic == 42u) return Scan(Read(4, 4), 2, 12, 8, 4);
    // BigTIFF: 8-byte offsets after a word that says so.
    if (magic == 43u && Read(4, 2) == 8u && Read(6, 2) == 0u) return Scan(Read(8, 8), 8, 20, 12, 8);
    return 1;
  }

 private:
  // The unsigned value of `count` bytes at `at`, if they are there.
  std::optional<std::uint64_t> Read(std::uint64_t at, int count) const {
    if (at > bytes_.size() || bytes_.size() - at < static_cast<std::uint64_t>(count)) {
      return std::nullopt;
    }
    const auto offset = static_cast<std::size_t>(at);
    if (count == 8) {
      const std::uint64_t low =
          little_ ? LittleEndian(bytes_, offset, 4) : BigEndian(bytes_, offset + 4, 4);
      const std::uint64_t high =
          little_ ? LittleEndian(bytes_, offset + 4, 4) : BigEndian(bytes_, offset, 4);
      return high << 32 | low;
    }
    return little_ ? LittleEndian(bytes_, offset, count) : BigEndian(bytes_, offset, count);
  }

  // The first directory at `directory`: a count of `countBytes`, entries of `entryBytes`
  // whose value (or its offset) is `valueAt` bytes in, counts of `countWidth` bytes.
  int Scan(std::optional<std::uint64_t> directory, int countBytes, std::uint64_t entryBytes,
           std::uint64_t valueAt, int countWidth) const {
    if (!directory) return 1;
    const std::optional<std::uint64_t> entries = Read(*directory, countBytes);
    if (!entries) return 1;
    // Entries past the end are not there, whatever the count says: the walk stops at the end.
    for (std::uint64_t i = 0; i < *entries; ++i) {
      const std::uint64_t entry =
          *directory + static_cast<std::uint64_t>(countBytes) + i * entryBytes;
      const std::optional<std::uint64_t> tag = Read(entry, 2);
      if (!tag) return 1;
      if (*tag != kOrientationTag) continue;
      const std::optional<std::uint64_t> type = Read(entry + 2, 2);
      const std::optional<std::uint64_t> count = Read(entry + 4, countWidth);
      if (!type || count != 1u || (*type != kShort && *type != kLong)) return 1;
      const std::optional<std::uint64_t> value = Read(entry + valueAt, *type == kShort ? 2 : 4);
      return value && *value >= 1 && *value <= 8 ? static_cast<int>(*value) : 1;
    }
    return 1;
  }

  Bytes bytes_;
  bool little_ = false;
};

int FromExifBlock(Bytes block) {
  // Some writers keep the JPEG segment's "Exif\0\0" in the other containers too.
  if (Is(block, 0, "Exif\0\0", 6)) block = block.subspan(6);
  return TiffReader(block).Orientation();
}

// JPEG: the segments before the first scan, each a marker and a 16-bit length.
int FromJpeg(Bytes file) {
  std::size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const std::uint8_t marker = file[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;  // the scan or the end: no more headers
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    const std::size_t length = BigEndian(file, at + 2, 2);
    if (length < 2 || at + 2 + length > file.size()) return 1;
    if (marker == 0xE1 && Is(file, at + 4, "Exif\0\0", 6)) {
      return FromExifBlock(file.subspan(at + 4, length - 2));
    }
    at += 2 + length;
  }
  return 1;
}

// PNG: chunks of a 32-bit length, a type, the data and a CRC, until IEND.
int FromPng(Bytes file) {
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::size_t length = BigEndian(file, at, 4);
    if (length > file.size() - at - 12) return 1;
    if (Is(file, at + 4, "eXIf", 4)) return FromExifBlock(file.subspan(at + 8, length));
    if (Is(file, at + 4, "IEND", 4)) return 1;
    at += 12 + length;
  }
  return 1;
}

// WebP: RIFF chunks of a four-letter name, a 32-bit length and the data padded to even.
int FromWebp(Bytes file) {
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::size_t length = LittleEndian(file, at + 4, 4);
    if (length > file.size() - at - 8) return 1;
    if (Is(file, at, "EXIF", 4)) return FromExifBlock(file.subspan(at + 8, length));
    at += 8 + length + (length & 1);
  }
  return 1;
}

}  // namespace

int ReadExifOrientation(std::span<const std::uint8_t> file) {
  if (Is(file, 0, "\xFF\xD8\xFF", 3)) return FromJpeg(file);
  if (Is(file, 0, "\x89PNG\r\n\x1A\n", 8)) return FromPng(file);
  if (Is(file, 0, "RIFF", 4) && Is(file, 8, "WEBP", 4)) return FromWebp(file);
  if (Is(file, 0, "II", 2) || Is(file, 0, "MM", 2)) return TiffReader(file).Orientation();
  return 1;
}

}  // namespace Gdiplus
