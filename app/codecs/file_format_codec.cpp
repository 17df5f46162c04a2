/*
 * Picks a decoder by the file's leading bytes and hands it the caller's image and reason along
 * with the codec's pixel limit. The first match decides: its status is returned as it is, and no
 * other decoder is tried after a failure. Encoding goes straight to the PNG writer with default
 * options.
 */
#include "app/codecs/file_format_codec.h"

#include <algorithm>
#include <initializer_list>

#include "app/codecs/bmp_decoder.h"
#include "app/codecs/bmp_header.h"
#include "app/codecs/decode_failure.h"
#include "app/codecs/gif_decoder.h"
#include "app/codecs/jpeg_decoder.h"
#include "app/codecs/png_check.h"
#include "app/codecs/png_decoder.h"
#include "app/codecs/png_encoder.h"
#include "app/codecs/tiff_decoder.h"
#include "app/codecs/webp_decoder.h"

namespace Gdiplus {
namespace {

bool StartsWith(std::span<const std::uint8_t> file, std::initializer_list<std::uint8_t> magic) {
  // The size test must come first: std::equal reads as many bytes from `file` as `magic` holds,
  // past the end of a shorter file.
  return file.size() >= magic.size() && std::equal(magic.begin(), magic.end(), file.begin());
}

}  // namespace

Status FileFormatCodec::Decode(std::span<const std::uint8_t> encoded, PixelBuffer& image,
                               std::string& reason) const {
  // Emptied before any test, so the two refusals made here leave no earlier picture behind.
  image = PixelBuffer();
  reason.clear();
  if (encoded.empty()) return Fail(Status::UnknownImageFormat, "the file is empty", reason);
  if (LooksLikeBmp(encoded)) return DecodeBmp(encoded, image, reason, maxPixels_);
  if (LooksLikePng(encoded)) return DecodePng(encoded, image, reason, maxPixels_);
  if (StartsWith(encoded, {0xFF, 0xD8, 0xFF})) return DecodeJpeg(encoded, image, reason, maxPixels_);
  // All six bytes must match, so "GIF88a" is not taken for a GIF.
  if (StartsWith(encoded, {'G', 'I', 'F', '8', '7', 'a'}) ||
      StartsWith(encoded, {'G', 'I', 'F', '8', '9', 'a'})) {
    return DecodeGif(encoded, image, reason, maxPixels_);
  }
  if (LooksLikeWebp(encoded)) return DecodeWebp(encoded, image, reason, maxPixels_);
  if (LooksLikeTiff(encoded)) return DecodeTiff(encoded, image, reason, maxPixels_);
  return Fail(Status::UnknownImageFormat, "not a BMP, PNG, JPEG, GIF, WebP or TIFF file", reason);
}

Status FileFormatCodec::EncodePng(const PixelBuffer& image, const EncodeProgress& progress,
                                  std::vector<std::uint8_t>& encoded, std::string& reason) const {
  // Always 8-bit RGBA, opaque images too, so that every file this writes has one layout.
  return EncodeRgbaPng(image, PngEncoderOptions{}, encoded, reason, progress);
}

}  // namespace Gdiplus
