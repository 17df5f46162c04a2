#pragma once
// PNG decoding through libspng. The file's chunks are walked and checked first (see
// png_check.h); libspng is then handed only the chunks that make the pixels (IHDR, PLTE of a
// palette image, tRNS, IDAT, IEND), streamed from the caller's bytes, so that text, profiles
// and other metadata cost neither memory nor time however large they are.

#include <cstdint>
#include <span>
#include <string>

#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// Images with alpha (grey + alpha, RGBA, or a tRNS chunk) become PixelFormat32bppARGB, not
// premultiplied; others PixelFormat32bppRGB. Sixteen-bit channels keep their high byte. No
// gamma correction: gAMA, like every other colour-space chunk, is not applied. Failures leave
// `image` empty and set `reason` to one line.
// An image of more than `maxPixels` (at most the pixel limit) fails with ValueOverflow before
// any pixel is allocated.
Status DecodePng(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
                 std::int64_t maxPixels = kMaxImagePixels);

}  // namespace Gdiplus
