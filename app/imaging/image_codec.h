#pragma once
// The seam between the imaging core and the library that decodes and encodes files. The core
// holds no decoder of its own: the platform start-up of the codecs layer installs one, so the
// core and everything above it stay free of any toolkit.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// How far a long encoding is: `done` of `total` units (rows, for PNG). Called from the
// encoder's threads, possibly several at once, and not always in increasing order.
using EncodeProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

class ImageCodec {
 public:
  virtual ~ImageCodec() = default;

  // Decodes a whole encoded file. Opaque images come back as PixelFormat24bppRGB or
  // PixelFormat32bppRGB, images with alpha as PixelFormat32bppARGB. Every pixel of a
  // successful result is defined. On failure `image` holds nothing and `reason` says why.
  virtual Status Decode(std::span<const std::uint8_t> encoded, PixelBuffer& image,
                        std::string& reason) const = 0;

  // Encodes `image` as an 8-bit RGBA PNG file, telling `progress` (when set) how far it is.
  virtual Status EncodePng(const PixelBuffer& image, const EncodeProgress& progress,
                           std::vector<std::uint8_t>& encoded, std::string& reason) const = 0;
};

// Installs the codec that bitmaps decode and encode through, or removes it (nullptr). The
// codec must outlive its installation.
void InstallImageCodec(const ImageCodec* codec);
// The installed codec, or nullptr.
const ImageCodec* InstalledImageCodec();

}  // namespace Gdiplus
