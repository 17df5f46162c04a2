#pragma once
// The numbers of the BMP format that the reader and the writer both use.

#include <cstdint>

namespace Gdiplus::bmp_format {

// BITMAPFILEHEADER: 'BM', the file's size, two reserved words and the pixel data offset.
inline constexpr std::uint32_t kFileHeaderBytes = 14;

// Info header sizes of the versions the writer makes.
inline constexpr std::uint32_t kInfoHeaderBytes = 40;
inline constexpr std::uint32_t kV4HeaderBytes = 108;

// The info header's compression field.
inline constexpr std::uint32_t kRgb = 0;
inline constexpr std::uint32_t kRle8 = 1;
inline constexpr std::uint32_t kRle4 = 2;
inline constexpr std::uint32_t kBitfields = 3;
inline constexpr std::uint32_t kAlphaBitfields = 6;

}  // namespace Gdiplus::bmp_format
