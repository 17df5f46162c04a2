#pragma once
// Writes WebP files through libwebp: lossy at a quality, or lossless with every pixel kept
// exactly, colours under transparent pixels too. Alpha is kept either way (losslessly beside
// lossy colour); an opaque image gets no alpha at all. The library writes nothing to stderr.

#include <cstdint>
#include <string>
#include <vector>

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// The widest and tallest image a WebP bitstream holds.
inline constexpr std::int64_t kMaxWebpSide = 16383;

struct WebpEncoderOptions {
  // Lossy only: 1 (smallest) to 100 (best).
  int quality = 90;
  bool lossless = false;
};

// Ok when a width x height image can be written as WebP: sides from 1 to kMaxWebpSide
// (ValueOverflow past it). `reason` says why not, in one line.
Status CheckWebpEncodable(std::int64_t width, std::int64_t height, std::string& reason);

// Encodes `image` (24bppRGB, 32bppRGB or 32bppARGB). Fails with ValueOverflow for what
// CheckWebpEncodable refuses, InvalidParameter for a quality outside 1 to 100, OutOfMemory
// when the library's memory or the file cannot be had; `reason` says which and `encoded` is
// then empty.
Status EncodeWebp(const PixelBuffer& image, const WebpEncoderOptions& options,
                  std::vector<std::uint8_t>& encoded, std::string& reason);

}  // namespace Gdiplus
