#pragma once
// The codec that the imaging platform installs: Qt's image reader and our PNG encoder over the
// bytes in memory. It needs no application object, so it works before one exists and in programs
// that never make one.

#include "app/imaging/image_codec.h"

namespace Gdiplus {

class QtImageCodec final : public ImageCodec {
 public:
  // Decodes BMP, PNG, JPEG and GIF, told apart by their first bytes, never by a name. BMP
  // files are decoded by bmp_decoder.h, PNG by libspng (see png_decoder.h), GIF by giflib
  // (see gif_decoder.h); images larger than kMaxImagePixels fail with ValueOverflow before
  // their pixels are allocated.
  Status Decode(std::span<const std::uint8_t> encoded, PixelBuffer& image,
                std::string& reason) const override;
  // On all cores, through EncodeRgbaPng (see png_encoder.h).
  Status EncodePng(const PixelBuffer& image, std::vector<std::uint8_t>& encoded,
                   std::string& reason) const override;
};

}  // namespace Gdiplus
