/*
 * Copies a decoded QImage into one of the layer's buffers. The image's alpha and format choose one
 * of three targets, the image is converted only if it is not already in that format, and the rows
 * are then copied one by one, since the two strides may differ. The output is emptied first, so a
 * failed conversion leaves no old pixels.
 */
#include "app/codecs/qimage_pixels.h"

#include <bit>
#include <cstring>

namespace Gdiplus {

// Qt keeps its 32-bit pixels as words 0xAARRGGBB: their bytes are B, G, R, A, the layer's
// order, only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "pixel byte orders assume little-endian");

namespace {

struct Target {
  QImage::Format qtFormat;
  PixelFormat format;
};

Target TargetFor(const QImage& decoded) {
  if (decoded.hasAlphaChannel()) return {QImage::Format_ARGB32, PixelFormat32bppARGB};
  if (decoded.format() == QImage::Format_RGB32) return {QImage::Format_RGB32, PixelFormat32bppRGB};
  return {QImage::Format_BGR888, PixelFormat24bppRGB};  // bytes B, G, R
}

}  // namespace

Status CopyToPixelBuffer(const QImage& decoded, PixelBuffer& out) {
  out = PixelBuffer();
  const Target target = TargetFor(decoded);
  const QImage source =
      decoded.format() == target.qtFormat ? decoded : decoded.convertToFormat(target.qtFormat);
  // A conversion that cannot allocate returns a null image; a null `decoded` ends here too.
  if (source.isNull()) return Status::OutOfMemory;
  const Status status = PixelBuffer::Allocate(source.width(), source.height(), target.format,
                                              PixelBuffer::Fill::Uninitialised, out);
  if (status != Status::Ok) return status;
  const auto rowBytes = static_cast<std::size_t>(source.width()) *
                        static_cast<std::size_t>(GetPixelFormatSize(target.format) / 8);
  const auto padding = static_cast<std::size_t>(out.Stride()) - rowBytes;
  for (std::int32_t y = 0; y < out.Height(); ++y) {
    std::memcpy(out.Row(y), source.constScanLine(y), rowBytes);
    // The buffer starts uninitialised, so the bytes past the pixels are cleared: 3 pixels of 24
    // bits in a 12-byte stride leave 3.
    std::memset(out.Row(y) + rowBytes, 0, padding);
  }
  return Status::Ok;
}

}  // namespace Gdiplus
