#pragma once
// GIF decoding through giflib, which reads the records and the LZW data; what the picture is
// made of is decided here, since giflib keeps no limits and composites nothing. The image is
// the logical screen with the first frame drawn on it; later frames are not read.
//
// - Screens with a zero side, or over the pixel limit, are refused before anything is
//   allocated. A frame is clipped to the screen; one that would make the decoder read far
//   more pixels than the screen holds (a huge frame, mostly outside) is refused before any
//   of its data is read, so time follows the decoded size.
// - Screen pixels that the frame does not give (outside it, or rows its data ends before)
//   are the transparent colour when a graphic control extension before the frame names a
//   transparent index, else the global colour map's background colour, else black.
// - The frame's local colour map wins over the global one. Indices past the map, and every
//   index of a frame with no map at all, are opaque black. The transparent index keeps its
//   map colour with alpha 0.
// - Data that ends early, or turns to damaged LZW, after at least one row of the frame gives
//   the rows decoded so far; before that the file is refused.
// - Images with a transparent index are 32bppARGB, the others 24bppRGB.

#include <cstdint>
#include <span>
#include <string>

#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// Decodes `file` into `image`; on failure `image` is empty and `reason` is one line. A screen
// of more than `maxPixels` (at most the pixel limit) fails with ValueOverflow.
Status DecodeGif(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
                 std::int64_t maxPixels = kMaxImagePixels);

}  // namespace Gdiplus
