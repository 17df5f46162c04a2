#pragma once
// Writes bitmaps as 8-bit RGBA PNG files on every core. The filtered rows are cut into bands
// that threads compress at once into pieces of one deflate stream (see png_band_deflater.h);
// each piece is an IDAT chunk of its own. The bands depend on the image's size only, so the
// file's bytes do not depend on the number of threads. Besides the image and the file, it
// holds the compressed pieces until they are joined and, for each thread, two rows, a band
// and its compressed worst case, and about 300 KiB of deflate state.

#include <cstdint>
#include <string>
#include <vector>

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/image_codec.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// The widest and tallest PNG that libpng-based readers, the toolkit's among them, open.
inline constexpr std::int64_t kMaxPngSide = 1'000'000;

// Ok when a width x height image can be written as PNG: sides from 1 to kMaxPngSide
// (ValueOverflow past it) and at most kMaxImagePixels pixels (ValueOverflow). `reason` says
// why not, in one line.
Status CheckPngEncodable(std::int64_t width, std::int64_t height, std::string& reason);

struct PngEncoderOptions {
  // 0: one for each processor the process may run on. Never more
  // than the system can start at the time, nor than there are bands.
  int threads = 0;
  // 0: enough rows to make a band of about kPngBandBytes of filtered data.
  std::int32_t rowsPerBand = 0;
};

// With each piece's window primed from the rows before it, bands of this size make files
// less than 0.1 % larger than one stream does, and an 8192 x 8192 image gives about a
// thousand bands for the cores to share, so that a core that others hold up delays little.
inline constexpr std::int64_t kPngBandBytes = 256 << 10;

// Encodes `image` (24bppRGB, 32bppRGB or 32bppARGB) as an 8-bit RGBA PNG at zlib's default
// level, opaque where the format has no alpha. Refuses what CheckPngEncodable refuses before
// any work; OutOfMemory when a buffer cannot be had. On failure `encoded` is empty. When
// `progress` is set, it is told the rows encoded so far out of the image's height each time
// a band is done, from the thread that did it.
Status EncodeRgbaPng(const PixelBuffer& image, const PngEncoderOptions& options,
                     std::vector<std::uint8_t>& encoded, std::string& reason,
                     const EncodeProgress& progress = {});

}  // namespace Gdiplus
