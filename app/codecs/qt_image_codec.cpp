#include "app/codecs/qt_image_codec.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "app/codecs/bmp_decoder.h"
#include "app/codecs/bmp_header.h"
#include "app/codecs/decode_failure.h"
#include "app/codecs/gif_decoder.h"
#include "app/codecs/jpeg_decoder.h"
#include "app/codecs/png_check.h"
#include "app/codecs/png_decoder.h"
#include "app/codecs/png_encoder.h"
#include "app/codecs/qimage_pixels.h"

namespace Gdiplus {
namespace {

// The reader's own allocation limit (128 MB by default) would refuse most of what the layer
// accepts. The layer's pixel limit is checked before reading; the reader's is set so that
// every image within it decodes even in the reader's widest format for these files, 8 bytes
// a pixel for 16-bit-per-channel PNG.
constexpr int kReaderAllocationLimitMiB = static_cast<int>(kMaxImagePixels * 8 >> 20);

// The format, told by the file's first bytes: the toolkit's own probing would ask every
// reader it has (TGA, WBMP, ICO, ...) and take the first that claims the bytes, and only
// these four readers are known to define every pixel of what they return, or to fail.
const char* FormatOf(std::span<const std::uint8_t> file) {
  const auto startsWith = [file](std::initializer_list<std::uint8_t> magic) {
    return file.size() >= magic.size() && std::equal(magic.begin(), magic.end(), file.begin());
  };
  if (LooksLikeBmp(file)) return "bmp";
  if (LooksLikePng(file)) return "png";
  if (startsWith({0xFF, 0xD8, 0xFF})) return "jpeg";
  if (startsWith({'G', 'I', 'F', '8', '7', 'a'}) || startsWith({'G', 'I', 'F', '8', '9', 'a'})) return "gif";
  return nullptr;
}

}  // namespace

Status QtImageCodec::Decode(std::span<const std::uint8_t> encoded, PixelBuffer& image,
                            std::string& reason) const {
  image = PixelBuffer();
  reason.clear();
  if (encoded.empty()) return Fail(Status::UnknownImageFormat, "the file is empty", reason);

  const char* format = FormatOf(encoded);
  if (format == nullptr) return Fail(Status::UnknownImageFormat, "not a BMP, PNG, JPEG or GIF file", reason);
  if (std::strcmp(format, "bmp") == 0) return DecodeBmp(encoded, image, reason);
  if (std::strcmp(format, "jpeg") == 0) return DecodeJpeg(encoded, image, reason);
  if (std::strcmp(format, "gif") == 0) return DecodeGif(encoded, image, reason);
  if (std::strcmp(format, "png") == 0) return DecodePng(encoded, image, reason);

  // The reader reads the caller's bytes in place; they outlive it.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(encoded.data()),
                                             static_cast<qsizetype>(encoded.size()));
  QBuffer device(&bytes);
  device.open(QIODevice::ReadOnly);
  QImageReader reader(&device, format);
  reader.setAutoTransform(false);
  QImageReader::setAllocationLimit(kReaderAllocationLimitMiB);

  const std::string formatName = QByteArray(format).toUpper().toStdString();
  const QSize size = reader.size();
  if (!size.isValid()) return Fail(Status::InvalidParameter, formatName + " header cannot be read", reason);
  if (std::int64_t{size.width()} * size.height() > kMaxImagePixels) {
    return Fail(Status::ValueOverflow, PixelLimitReason(size.width(), size.height()), reason);
  }

  QImage decoded;
  if (!reader.read(&decoded) || decoded.isNull()) {
    return Fail(Status::InvalidParameter,
                "cannot decode the " + formatName + " data: " + reader.errorString().toStdString(), reason);
  }
  const Status status = CopyToPixelBuffer(decoded, image);
  if (status == Status::ValueOverflow) return Fail(status, PixelLimitReason(decoded.width(), decoded.height()), reason);
  if (status != Status::Ok) return Fail(status, "out of memory", reason);
  return Status::Ok;
}

Status QtImageCodec::EncodePng(const PixelBuffer& image, std::vector<std::uint8_t>& encoded,
                               std::string& reason) const {
  // Always 8-bit RGBA, opaque images too, so that every file this writes has one layout.
  return EncodeRgbaPng(image, PngEncoderOptions{}, encoded, reason);
}

}  // namespace Gdiplus
