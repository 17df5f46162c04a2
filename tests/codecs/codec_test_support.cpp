#include "tests/codecs/codec_test_support.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include "app/codecs/file_format_codec.h"

namespace codec_test {
namespace {

void AppendBe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::vector<std::uint8_t> RgbPngHeader(std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> header;
  AppendBe32(header, static_cast<std::uint32_t>(width));
  AppendBe32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  return header;
}

}  // namespace

// Both GIFs were written by ImageMagick 6.9. This one by: convert -size 1x1 xc:red xc:lime xc:blue
// +append
// \( xc:white xc:black xc:'#808080' +append \) -append -type Palette gif:-
std::vector<std::uint8_t> OpaqueGif() {
  return {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x03, 0x00, 0x02, 0x00, 0xf2, 0x05, 0x00,
          0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x80,
          0x80, 0x80, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xf9,
          0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00,
          0x02, 0x00, 0x00, 0x03, 0x04, 0x18, 0x32, 0x05, 0x94, 0x00, 0x3b};
}

// This one by: convert -size 1x1 xc:none xc:'#0000ff' +append gif:-
std::vector<std::uint8_t> TransparentGif() {
  return {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x01, 0x00, 0xf0, 0x00, 0x00, 0x00, 0x00,
          0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x01, 0x00, 0x2c, 0x00, 0x00,
          0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x0c, 0x0a, 0x00, 0x3b};
}

// Written by ImageMagick 6.9: convert -size 1x1 xc:red xc:lime xc:blue +append \( xc:white
// xc:black xc:'#808080' +append \) -append -interlace PNG -strip PNG24:-
std::vector<std::uint8_t> InterlacedPng() {
  return {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
          0x44, 0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00,
          0x01, 0x65, 0x11, 0xc1, 0xdb, 0x00, 0x00, 0x00, 0x1a, 0x49, 0x44, 0x41, 0x54, 0x08,
          0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0xc0, 0xc0, 0xc0, 0xf0, 0x1f, 0x82, 0xfe, 0xff, 0x67,
          0x60, 0x60, 0x68, 0x68, 0x68, 0x00, 0x00, 0x4a, 0xce, 0x07, 0x7b, 0x3f, 0x46, 0x6b,
          0x6c, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
}

std::vector<std::uint8_t> PngClaiming(std::int32_t width, std::int32_t height) {
  // Readers take the header as read at the first IDAT.
  return PngOf({{"IHDR", RgbPngHeader(width, height)}, {"IDAT", {}}, {"IEND", {}}});
}

Decoded Decode(std::span<const std::uint8_t> file) {
  Decoded decoded;
  decoded.status = Gdiplus::FileFormatCodec().Decode(file, decoded.image, decoded.reason);
  return decoded;
}

std::uint32_t PixelAt(const Gdiplus::PixelBuffer& image, std::int32_t x, std::int32_t y) {
  const std::int32_t bytes = Gdiplus::GetPixelFormatSize(image.Format()) / 8;
  const std::uint8_t* p = image.Row(y) + static_cast<std::ptrdiff_t>(x) * bytes;
  const std::uint32_t alpha = image.Format() == Gdiplus::PixelFormat32bppARGB ? p[3] : 0xFFu;
  return alpha << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

std::uint64_t TouchEveryPixel(const Gdiplus::PixelBuffer& image) {
  const std::size_t rowBytes =
      static_cast<std::size_t>(image.Width()) *
      static_cast<std::size_t>(Gdiplus::GetPixelFormatSize(image.Format()) / 8);
  std::uint64_t sum = 0;
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    for (std::size_t i = 0; i < rowBytes; ++i) {
      if (image.Row(y)[i] > 127) ++sum;  // the branch is what memcheck checks
    }
  }
  return sum;
}

std::vector<std::uint8_t> Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer device(&bytes);
  device.open(QIODevice::WriteOnly);
  QImageWriter(&device, format).write(image);
  return {bytes.cbegin(), bytes.cend()};
}

std::vector<std::uint8_t> GradientJpeg() {
  QImage image(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) & 0xFF));
  }
  return Encode(image, "jpeg");
}

std::vector<PngChunk> BlackPngChunks(std::int32_t width, std::int32_t height) {
  // Each row: filter type 0, then three zero bytes a pixel.
  const QByteArray raw(static_cast<qsizetype>(height) * (1 + 3 * static_cast<qsizetype>(width)),
                       '\0');
  const QByteArray compressed = qCompress(raw).mid(4);  // without qCompress's length prefix
  return {{"IHDR", RgbPngHeader(width, height)},
          {"IDAT", {compressed.cbegin(), compressed.cend()}},
          {"IEND", {}}};
}

std::vector<std::uint8_t> BlackPng(std::int32_t width, std::int32_t height) {
  return PngOf(BlackPngChunks(width, height));
}

}  // namespace codec_test
