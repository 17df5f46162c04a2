#pragma once
// Writes BMP files: 24-bit rows when every pixel is opaque, else 32-bit pixels described by
// a version-4 header whose bit fields include an alpha mask, the form that other readers
// take the alpha channel from.

#include <cstdint>
#include <string>
#include <vector>

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// Encodes `image` (any format a bitmap holds) as a bottom-up BMP file into `encoded`. Fails
// with InvalidParameter for an empty image and OutOfMemory when the file cannot be held,
// with `reason` saying so; `encoded` is then left empty.
Status EncodeBmp(const PixelBuffer& image, std::vector<std::uint8_t>& encoded, std::string& reason);

}  // namespace Gdiplus
