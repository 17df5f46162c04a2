#pragma once
// Checks a BMP file before the toolkit's reader sees it. That reader accepts files whose
// pixel data is missing or cut short and leaves the pixels it did not read undefined; this
// check rejects every file whose headers do not fit its length, and tells the caller when
// the reader may legitimately leave pixels unwritten (RLE skips and early ends), so that it
// can hand the reader a pre-filled image.

#include <cstdint>
#include <span>
#include <string>

#include "app/imaging/gdiplus_types.h"

namespace Gdiplus {

struct BmpCheck {
  Status status = Status::Ok;
  std::string reason;  // why the file was rejected; empty when it was not
  std::int32_t width = 0;
  std::int32_t height = 0;  // rows, positive whichever way they are stored
  // RLE data: pixels that the stream skips or never reaches keep what the image held before.
  bool needsPrefilledImage = false;
};

// True when `file` starts like a BMP file, so that CheckBmpFile applies.
bool LooksLikeBmp(std::span<const std::uint8_t> file);

BmpCheck CheckBmpFile(std::span<const std::uint8_t> file);

}  // namespace Gdiplus
