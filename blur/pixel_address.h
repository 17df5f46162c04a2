#pragma once
// How a byte of a locked 32-bit ARGB rectangle is found. No range checks: callers keep
// 0 <= row < Height and 0 <= column < Width.

#include <cstddef>
#include <cstdint>

#include "app/imaging/gdiplus_types.h"

namespace blur {

inline constexpr std::int32_t kBytesPerPixel = 4;

// Scan0 + row x Stride + byteOffset, with the product taken in pointer width so that a tall
// image cannot overflow 32 bits before the multiply.
inline std::uint8_t* PixelAddress(const Gdiplus::BitmapData& data, std::int32_t row,
                                  std::int32_t byteOffset) {
  return static_cast<std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(row) * data.Stride +
         byteOffset;
}

}  // namespace blur
