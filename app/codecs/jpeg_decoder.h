#pragma once
// JPEG decoding through libjpeg-turbo, with limits set before it allocates: the frame's size
// against the layer's pixel limit, the library's memory against what that size needs, and the
// number of scans a progressive file may carry. The library writes nothing to stderr.
//
// Damaged entropy data is not an error: the library warns, fills what is missing from the
// coefficients it has (grey where it has none) and every pixel is defined, as the toolkit's
// reader did before. Greyscale files decode to 24bppRGB grey; YCbCr, RGB, CMYK and YCCK files
// to 32bppRGB. Exif orientation is not applied.

#include <cstdint>
#include <span>
#include <string>

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// The work a progressive file may ask for. Each scan passes over every block of the
// components it holds, however few bytes it takes: a 236 KB file of 1000 scans that add
// nothing took minutes. Common encoders write 10 scans (6 for grey), and visit each
// coefficient twice (a first scan, one refinement). Decoding stops at the scan that passes
// either limit: more scans than kMaxJpegScans, or more coefficient visits than
// kMaxJpegCoefficientPasses times the image's coefficients, which still lets every bit of
// every coefficient come in a scan of its own. Either way the work stays within a few times
// that of an ordinary file of the same size.
inline constexpr int kMaxJpegScans = 100;
inline constexpr int kMaxJpegCoefficientPasses = 16;

// A frame of more than `maxPixels` (at most the pixel limit) fails with ValueOverflow before
// any pixel is allocated.
Status DecodeJpeg(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
                  std::int64_t maxPixels = kMaxImagePixels);

}  // namespace Gdiplus
