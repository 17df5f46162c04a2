#pragma once
// Row conversion between the pixel formats that bitmaps hold. Shared by locks in a foreign
// format and by drawing, so that both agree on what every byte becomes.

#include <cstddef>
#include <cstdint>

#include "app/imaging/gdiplus_types.h"

namespace Gdiplus {

constexpr std::int32_t BytesPerPixel(PixelFormat format) { return GetPixelFormatSize(format) / 8; }

// Only 32bppARGB carries alpha; the other formats are opaque by definition.
constexpr bool HasAlpha(PixelFormat format) { return format == PixelFormat32bppARGB; }

// Converts `count` pixels. Colour bytes are copied unchanged; a destination alpha byte takes
// the source's alpha, or 255 when the source is opaque; the unused fourth byte of 32bppRGB is
// written as 255 so that the row reads as opaque to anyone who looks. Both formats must be
// supported ones; equal formats are a plain copy.
void ConvertRow(const std::uint8_t* source, PixelFormat sourceFormat, std::uint8_t* destination,
                PixelFormat destinationFormat, std::int32_t count);

// Converts `rows` rows of `count` pixels each, the rows the given strides apart, split across
// the calling thread's copy threads (app/imaging/copy_threads.h). Rows that lie back to back
// in both images are converted as one run.
void ConvertRows(const std::uint8_t* source, std::ptrdiff_t sourceStride, PixelFormat sourceFormat,
                 std::uint8_t* destination, std::ptrdiff_t destinationStride,
                 PixelFormat destinationFormat, std::int32_t count, std::int64_t rows);

}  // namespace Gdiplus
