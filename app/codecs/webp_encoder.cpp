/*
 * Encodes a pixel buffer into a WebP file held in memory. EncodeWebp turns away what cannot be
 * encoded before it touches the library, then fills in a configuration and a picture, imports the
 * pixels and runs the encoder. The encoder hands its output to Append, which finds the caller's
 * vector through the picture's custom pointer. A failure on the way drops the partial output.
 */
#include "app/codecs/webp_encoder.h"

#include <new>

#include <webp/encode.h>

#include "app/codecs/decode_failure.h"
#include "app/codecs/pixel_opacity.h"

namespace Gdiplus {
namespace {

// Owns the library's picture and frees on scope exit what the import allocated in it. A copy would
// free the same memory twice.
class Picture {
 public:
  Picture() : ready_(WebPPictureInit(&picture_) != 0) {}
  ~Picture() { WebPPictureFree(&picture_); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  bool Ready() const { return ready_; }
  WebPPicture* operator->() { return &picture_; }
  WebPPicture* get() { return &picture_; }

 private:
  WebPPicture picture_;
  bool ready_;
};

// Appends the library's output to the vector it was given; 0 tells it the bytes are lost.
int Append(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto& file = *static_cast<std::vector<std::uint8_t>*>(picture->custom_ptr);
  // The caller is C code, so the exception has to end here and become a return value.
  try {
    file.insert(file.end(), data, data + size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

bool Import(const PixelBuffer& image, WebPPicture* picture) {
  const std::uint8_t* pixels = image.Row(0);
  if (image.Format() == PixelFormat24bppRGB) {
    return WebPPictureImportBGR(picture, pixels, image.Stride()) != 0;
  }
  // The BGRX import ignores the fourth byte, so an opaque image reaches the encoder without alpha.
  if (IsOpaque(image)) return WebPPictureImportBGRX(picture, pixels, image.Stride()) != 0;
  return WebPPictureImportBGRA(picture, pixels, image.Stride()) != 0;
}

}  // namespace

Status CheckWebpEncodable(std::int64_t width, std::int64_t height, std::string& reason) {
  if (width < 1 || height < 1 || width > kMaxWebpSide || height > kMaxWebpSide) {
    return Fail(Status::ValueOverflow,
                "image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels has a side over " + std::to_string(kMaxWebpSide) +
                    " pixels, more than WebP holds",
                reason);
  }
  return Status::Ok;
}

Status EncodeWebp(const PixelBuffer& image, const WebpEncoderOptions& options,
                  std::vector<std::uint8_t>& encoded, std::string& reason) {
  // Cleared before the checks, so that a refused call does not leave an earlier file behind.
  encoded.clear();
  if (image.Empty()) return Fail(Status::InvalidParameter, "no image to encode", reason);
  if (const Status status = CheckWebpEncodable(image.Width(), image.Height(), reason);
      status != Status::Ok) {
    return status;
  }
  // Checked for lossless too, though the value is then unused.
  if (options.quality < 1 || options.quality > 100) {
    return Fail(Status::InvalidParameter,
                "WebP quality " + std::to_string(options.quality) + " is not 1 to 100", reason);
  }
  WebPConfig config;
  Picture picture;
  // Both calls fail when the linked library's interface version does not match the headers.
  if (!WebPConfigInit(&config) || !picture.Ready()) {
    return Fail(Status::GenericError, "the WebP library is not the one built against", reason);
  }
  if (options.lossless) {
    // The configuration's quality then is effort: its default, what cwebp -lossless spends.
    config.lossless = 1;
    // Without this the library may change colours under fully transparent pixels to compress
    // better.
    config.exact = 1;
  } else {
    config.quality = static_cast<float>(options.quality);
  }
  config.thread_level = 1;
  // Has to be set before Import, which stores either ARGB or YUV by it; lossless encoding from YUV
  // would start from colours already rounded.
  picture->use_argb = options.lossless ? 1 : 0;
  picture->width = image.Width();
  picture->height = image.Height();
  picture->writer = Append;
  picture->custom_ptr = &encoded;
  if (!Import(image, picture.get())) {
    return Fail(Status::OutOfMemory, "out of memory", reason);
  }
  if (WebPEncode(&config, picture.get()) != 0) return Status::Ok;
  // A fresh vector, where clear() would keep the partial file's memory.
  encoded = std::vector<std::uint8_t>();
  switch (picture->error_code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
    // Append refuses bytes only when the vector cannot grow, so a failed write means memory ran
    // out.
    case VP8_ENC_ERROR_BAD_WRITE:
      return Fail(Status::OutOfMemory, "out of memory", reason);
    default:
      return Fail(Status::GenericError,
                  "the WebP library failed with error " +
                      std::to_string(static_cast<int>(picture->error_code)),
                  reason);
  }
}

}  // namespace Gdiplus
