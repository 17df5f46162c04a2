#pragma once
// The imaging platform's plain records and numeric values: statuses, pixel formats, lock
// modes, rectangles and the record that a lock fills in. The values are the platform's own,
// so that numbers written in logs or tests mean the same as on the original platform.

#include <cstdint>

namespace Gdiplus {

enum class Status : std::int32_t {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  GdiplusNotInitialized = 18,
};

using PixelFormat = std::int32_t;
inline constexpr PixelFormat PixelFormatUndefined = 0;
// Bytes B, G, R per pixel.
inline constexpr PixelFormat PixelFormat24bppRGB = 0x21808;
// Bytes B, G, R, unused per pixel; the fourth byte is ignored and reads as opaque.
inline constexpr PixelFormat PixelFormat32bppRGB = 0x22009;
// Bytes B, G, R, A per pixel, colour not premultiplied by alpha.
inline constexpr PixelFormat PixelFormat32bppARGB = 0x26200A;

// Bits per pixel, taken from the format value as the platform encodes it (bits 8 to 15).
constexpr std::int32_t GetPixelFormatSize(PixelFormat format) { return (format >> 8) & 0xff; }

inline constexpr std::uint32_t ImageLockModeRead = 1;
inline constexpr std::uint32_t ImageLockModeWrite = 2;

enum class Unit : std::int32_t { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2 };

struct TGPRect {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t Width = 0;  // a size, not a far corner
  std::int32_t Height = 0;
};

struct TGPRectF {
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;
};

constexpr TGPRect MakeRect(std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height) {
  return TGPRect{x, y, width, height};
}

constexpr TGPRectF MakeRect(float x, float y, float width, float height) {
  return TGPRectF{x, y, width, height};
}

// What a successful lock fills in and what the matching unlock takes back unchanged.
struct BitmapData {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::int32_t Stride = 0;  // bytes from one row's start to the next; may exceed 4 x Width
  Gdiplus::PixelFormat PixelFormat = PixelFormatUndefined;
  void* Scan0 = nullptr;
  std::uint32_t Reserved = 0;  // the platform's; callers never touch it
};

}  // namespace Gdiplus
