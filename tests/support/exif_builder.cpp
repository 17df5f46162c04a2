/*
 * Builds a small TIFF-structured EXIF block around an orientation value, in either byte order, and
 * splices such a block into a finished JPEG.
 */
#include "tests/support/exif_builder.h"

#include <stdexcept>

namespace test_support {

std::vector<std::uint8_t> ExifOrientationBlock(std::uint16_t orientation, bool bigEndian) {
  std::vector<std::uint8_t> block;
  // Writes the low `bytes` bytes of the value in the block's order: 0x0112 in two bytes gives 01
  // 12 big-endian and 12 01 little-endian.
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
      block.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  const std::uint8_t order = bigEndian ? 'M' : 'I';
  block = {order, order};
  put(42, 2);
  put(8, 4);                                           // the first directory follows the header
  put(2, 2);                                           // two entries
  put(0x011A, 2), put(5, 2), put(1, 4), put(0x40, 4);  // XResolution, a RATIONAL elsewhere
  // A SHORT sits in the first two bytes of the four-byte value field, so it is written as two
  // bytes and then padded; one four-byte write would misplace it in big-endian order.
  put(0x0112, 2), put(3, 2), put(1, 4), put(orientation, 2), put(0, 2);
  put(0, 4);  // no next directory
  return block;
}

void InsertJpegExif(std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& block) {
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
    throw std::invalid_argument("not a JPEG");
  // The segment length counts its own two bytes and the six of "Exif\0\0" but not the marker: a
  // 38-byte block gives 46.
  const std::size_t length = 2 + 6 + block.size();
  if (length > 0xFFFF) throw std::invalid_argument("EXIF block too long for a segment");
  std::vector<std::uint8_t> segment = {0xFF,
                                       0xE1,
                                       static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length),
                                       'E',
                                       'x',
                                       'i',
                                       'f',
                                       0,
                                       0};
  segment.insert(segment.end(), block.begin(), block.end());
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
}

}  // namespace test_support
