#pragma once
// Writes TIFF files through libtiff: 8-bit RGB, or RGBA with unassociated alpha when any
// pixel is not opaque, in strips of about kTiffStripBytes compressed with deflate after the
// horizontal predictor. The strips are compressed by our code on every core (each its own
// zlib stream, as libtiff's codec would write it), so the bytes do not depend on the number
// of threads; libtiff lays them out. Besides the image and the file, the compressed strips
// are held until they are written. Under the layer's pixel limit a file stays far below
// 4 GiB, so the classic format always holds it. The library writes nothing to stderr.

#include <cstdint>
#include <string>
#include <vector>

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// Rows are gathered into strips of about this many bytes before compression.
inline constexpr std::int64_t kTiffStripBytes = std::int64_t{256} << 10;

// Encodes `image` (24bppRGB, 32bppRGB or 32bppARGB). Fails with InvalidParameter for an
// empty image, OutOfMemory when the file cannot be held, GenericError when the library
// refuses; `reason` says which and `encoded` is then empty.
Status EncodeTiff(const PixelBuffer& image, std::vector<std::uint8_t>& encoded,
                  std::string& reason);

}  // namespace Gdiplus
