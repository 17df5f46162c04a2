#pragma once
// WebP decoding through libwebp: still images, lossy or lossless, with or without alpha, and
// the first frame of an animation, as for GIF. The container is walked by the library's
// demuxer, which checks every chunk's size against the file and every frame against the
// canvas; the canvas size is checked against kMaxImagePixels before any pixel is allocated.
//
// - The image is the canvas: a still image's own size, an animation's canvas size. The first
//   frame is drawn at its offset; canvas pixels outside it are transparent black, as the
//   library's own animation decoder starts a canvas.
// - Pixels with alpha are 32bppARGB, alpha straight; images without alpha are 32bppRGB.
// - A file that ends early or whose data is damaged is refused whole: the library gives no
//   pixels it could not decode.
// The library writes nothing to stderr.

#include <cstdint>
#include <span>
#include <string>

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// True when `file` starts as a WebP file does: "RIFF", a size, "WEBP".
bool LooksLikeWebp(std::span<const std::uint8_t> file);

// Decodes `file` into `image`; on failure `image` is empty and `reason` is one line. A canvas
// of more than `maxPixels` (at most the pixel limit) fails with ValueOverflow before any pixel
// is allocated.
Status DecodeWebp(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
                  std::int64_t maxPixels = kMaxImagePixels);

}  // namespace Gdiplus
