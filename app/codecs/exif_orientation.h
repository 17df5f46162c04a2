#pragma once
// The orientation a file's EXIF data gives its picture (the tag 0x0112 of the first image
// directory): in a JPEG file's APP1 "Exif" segment, a PNG file's eXIf chunk, a WebP file's
// EXIF chunk, or a TIFF file's own first directory. Only the bytes are read: each container
// is walked within its bounds, and anything malformed or missing reads as 1.
//
// The values, as the stored rows are to be turned for showing:
//   1 as stored               2 mirrored left to right    3 turned half a turn
//   4 mirrored top to bottom  5 mirrored along the main diagonal (transposed)
//   6 turned a quarter clockwise                          7 mirrored along the other diagonal
//   8 turned a quarter anticlockwise

#include <cstdint>
#include <span>

namespace Gdiplus {

// 1 to 8; 1 when the file says nothing or nothing readable.
int ReadExifOrientation(std::span<const std::uint8_t> file);

}  // namespace Gdiplus
