#pragma once
// Writes JPEG files through libjpeg-turbo: baseline or progressive, YCbCr with the chroma
// sampled 4:4:4, 4:2:2 or 4:2:0, a JFIF header. JPEG holds no alpha: an image with any pixel
// that is not fully opaque is refused unless a background colour is given, over which every
// pixel is then laid by its alpha. The library writes nothing to stderr.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// The widest and tallest image a JPEG frame header can describe, as libjpeg-turbo counts it.
inline constexpr std::int64_t kMaxJpegSide = 65500;

enum class ChromaSubsampling { Full444, Horizontal422, Both420 };

struct JpegEncoderOptions {
  // 1 (smallest) to 100 (best), the library's scale of quantisation tables.
  int quality = 90;
  ChromaSubsampling subsampling = ChromaSubsampling::Both420;
  bool progressive = false;
  // 0xRRGGBB under pixels that are not opaque; none: such an image is refused.
  std::optional<std::uint32_t> background = std::nullopt;
};

// Ok when a width x height image can be written as JPEG: sides from 1 to kMaxJpegSide
// (ValueOverflow past it). `reason` says why not, in one line.
Status CheckJpegEncodable(std::int64_t width, std::int64_t height, std::string& reason);

// The line that refuses an image with transparent pixels and no background.
std::string JpegAlphaReason();

// Encodes `image` (24bppRGB, 32bppRGB or 32bppARGB). Fails with ValueOverflow for what
// CheckJpegEncodable refuses, InvalidParameter for a quality outside 1 to 100 or transparency
// without a background, OutOfMemory when the library's memory cannot be had; `reason` says
// which and `encoded` is then empty.
Status EncodeJpeg(const PixelBuffer& image, const JpegEncoderOptions& options,
                  std::vector<std::uint8_t>& encoded, std::string& reason);

}  // namespace Gdiplus
