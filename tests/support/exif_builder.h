#pragma once
// EXIF blocks that carry an orientation, and the JPEG segment that holds one; the PNG eXIf
// chunk is an ordinary chunk (png_builder.h), WebP's EXIF chunk comes from webp_builder.h and
// TIFF's orientation tag from tiff_builder.h.
//
//   std::vector<std::uint8_t> exif = test_support::ExifOrientationBlock(6, true);
//   test_support::InsertJpegExif(jpeg, exif);

#include <cstdint>
#include <vector>

namespace test_support {

// A TIFF-structured EXIF block whose first directory holds an unrelated tag and then the
// orientation, as a SHORT, in big-endian ("MM") or little-endian ("II") order.
std::vector<std::uint8_t> ExifOrientationBlock(std::uint16_t orientation, bool bigEndian);

// Puts an APP1 "Exif" segment holding `block` right after the JPEG file's start marker.
void InsertJpegExif(std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& block);

}  // namespace test_support
