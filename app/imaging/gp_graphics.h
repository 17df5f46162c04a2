#pragma once
// A drawing surface that writes into a bitmap or into a caller-owned pixel surface (what
// stands in for a device context). Drawing copies pixel for pixel with source-over
// compositing; it never scales.

#include <cstdint>

#include "app/imaging/gdiplus_types.h"

namespace Gdiplus {

class TGPImage;

// Caller-owned 32-bit pixels, bytes B, G, R, unused; treated as opaque. The caller keeps the
// memory alive and unmoved for as long as a TGPGraphics draws on it.
struct DeviceSurface {
  std::uint8_t* Bits = nullptr;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t Stride = 0;
};

using DrawImageAbort = bool (*)(void* callbackData);
class ImageAttributes;

class TGPGraphics {
 public:
  // On an image: draws into its pixels. An image holding no image gives a surface on which
  // every draw fails without effect.
  explicit TGPGraphics(TGPImage* image);
  // On a caller-owned surface (the stand-in for a device context).
  explicit TGPGraphics(const DeviceSurface& hdc);
  TGPGraphics(const TGPGraphics&) = delete;
  TGPGraphics& operator=(const TGPGraphics&) = delete;

  // The whole of `image` with its top-left corner at (x, y), at its own size.
  Status DrawImage(const TGPImage* image, std::int32_t x, std::int32_t y);
  // The source rectangle onto the destination rectangle. Only equal sizes are supported
  // (NotImplemented otherwise): the copy is then pixel for pixel. Attributes and callback
  // are accepted for the platform's signature and must be null.
  Status DrawImage(const TGPImage* image, const TGPRectF& destRect, float srcx, float srcy,
                   float srcwidth, float srcheight, Unit srcUnit,
                   const ImageAttributes* imageAttributes = nullptr,
                   DrawImageAbort callback = nullptr, void* callbackData = nullptr);

  // The last failure, Ok if none; reading it resets it.
  Status GetLastStatus();

 private:
  Status Record(Status status);
  // Composites the width x height pixels at (sourceX, sourceY) of `image` onto the surface at
  // (x, y), clipped to both; wide integers so that no sum of positions and sizes overflows.
  Status DrawRegion(const TGPImage* image, std::int64_t sourceX, std::int64_t sourceY,
                    std::int64_t width, std::int64_t height, std::int64_t x, std::int64_t y);

  TGPImage* image_ = nullptr;
  DeviceSurface surface_{};
  Status lastStatus_ = Status::Ok;
};

}  // namespace Gdiplus
