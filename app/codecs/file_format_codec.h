#pragma once
// The codec that the imaging platform installs: decoders made for untrusted files (our own for
// BMP, libspng, libjpeg-turbo, giflib, libwebp and libtiff for the others) over the bytes in
// memory, and our own PNG writer. None of them needs an application object, and none writes
// to standard error.

#include "app/imaging/image_codec.h"

namespace Gdiplus {

class FileFormatCodec final : public ImageCodec {
 public:
  // Decodes images of at most `maxPixels` pixels, which is at most kMaxImagePixels.
  explicit FileFormatCodec(std::int64_t maxPixels = kMaxImagePixels) : maxPixels_(maxPixels) {}

  // Decodes BMP, PNG, JPEG, GIF, WebP and TIFF, told apart by their first bytes, never by a
  // name. Each decoder checks the decoded size against the codec's limit (ValueOverflow)
  // before it allocates any pixel.
  Status Decode(std::span<const std::uint8_t> encoded, PixelBuffer& image,
                std::string& reason) const override;
  // On all cores, through EncodeRgbaPng (see png_encoder.h).
  Status EncodePng(const PixelBuffer& image, const EncodeProgress& progress,
                   std::vector<std::uint8_t>& encoded, std::string& reason) const override;

 private:
  std::int64_t maxPixels_;
};

}  // namespace Gdiplus
