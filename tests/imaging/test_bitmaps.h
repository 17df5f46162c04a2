#pragma once
// Building bitmaps with known pixels and reading pixels back, for the imaging tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>

#include "app/imaging/gp_image.h"

namespace imaging_test {

struct Bgra {
  std::uint8_t b = 0, g = 0, r = 0, a = 0;
  friend bool operator==(const Bgra&, const Bgra&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Bgra& p) {
    return out << "(b " << int{p.b} << ", g " << int{p.g} << ", r " << int{p.r} << ", a "
               << int{p.a} << ")";
  }
};

using PixelAt = std::function<Bgra(int x, int y)>;

inline int BytesOf(Gdiplus::PixelFormat format) { return Gdiplus::GetPixelFormatSize(format) / 8; }

// Writes the pixel's bytes in `format`; for 32bppRGB the fourth byte gets `p.a` as it is, so
// tests can put rubbish there and show that it is ignored.
inline void Store(std::uint8_t* at, Gdiplus::PixelFormat format, Bgra p) {
  at[0] = p.b;
  at[1] = p.g;
  at[2] = p.r;
  if (BytesOf(format) == 4) at[3] = p.a;
}

// The pixel as the format means it: opaque formats read as alpha 255.
inline Bgra Load(const std::uint8_t* at, Gdiplus::PixelFormat format) {
  const bool alpha = format == Gdiplus::PixelFormat32bppARGB;
  return Bgra{at[0], at[1], at[2], alpha ? at[3] : std::uint8_t{255}};
}

inline std::unique_ptr<Gdiplus::TGPBitmap> MakeBitmap(int width, int height,
                                                      Gdiplus::PixelFormat format,
                                                      const PixelAt& pixel) {
  Gdiplus::PixelBuffer pixels;
  if (Gdiplus::PixelBuffer::Allocate(width, height, format, Gdiplus::PixelBuffer::Fill::Zeroed,
                                     pixels) != Gdiplus::Status::Ok) {
    return nullptr;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) Store(pixels.Row(y) + x * BytesOf(format), format, pixel(x, y));
  }
  return std::make_unique<Gdiplus::TGPBitmap>(std::move(pixels));
}

inline std::unique_ptr<Gdiplus::TGPBitmap> MakeUniform(int width, int height,
                                                       Gdiplus::PixelFormat format, Bgra p) {
  return MakeBitmap(width, height, format, [p](int, int) { return p; });
}

// Distinct colour bytes for every pixel of a small image, opaque.
inline Bgra Distinct(int x, int y) {
  return Bgra{static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(100 + y),
              static_cast<std::uint8_t>(x * 16 + y), 255};
}

// The same colours with one alpha throughout.
inline PixelAt DistinctWithAlpha(std::uint8_t alpha) {
  return [alpha](int x, int y) {
    Bgra p = Distinct(x, y);
    p.a = alpha;
    return p;
  };
}

// Reads one pixel through a lock in the bitmap's own format.
inline Bgra ReadPixel(Gdiplus::TGPBitmap& bitmap, int x, int y) {
  Gdiplus::BitmapData data;
  const Gdiplus::PixelFormat format = bitmap.GetPixelFormat();
  if (bitmap.LockBits(Gdiplus::MakeRect(x, y, 1, 1), Gdiplus::ImageLockModeRead, format, &data) !=
      Gdiplus::Status::Ok) {
    return Bgra{};
  }
  const Bgra p = Load(static_cast<const std::uint8_t*>(data.Scan0), format);
  bitmap.UnlockBits(&data);
  return p;
}

}  // namespace imaging_test
