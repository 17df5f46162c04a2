#pragma once
// Walks BMP run-length data the way the toolkit's reader decodes it, without decoding it.
// That reader clamps runs that overflow a row, moves delta jumps back inside the image and,
// where the data ends inside a run, goes on with bytes it never read. A stream that needs
// any of that is rejected here, so the reader only ever sees data that it decodes exactly.

#include <cstdint>
#include <span>
#include <string>

namespace Gdiplus {

// `bitsPerPixel` is 4 (RLE4) or 8 (RLE8). Returns why the stream cannot be decoded as it
// stands, or an empty string. A stream that ends cleanly between two runs, before the
// end-of-bitmap code, is accepted: the pixels it never reaches keep their prefilled value.
std::string FindRleFault(std::span<const std::uint8_t> stream, std::int32_t width,
                         std::int32_t height, int bitsPerPixel);

}  // namespace Gdiplus
