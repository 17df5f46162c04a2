#include "app/codecs/bmp_encoder.h"

#include <cstddef>
#include <new>

#include "app/codecs/bmp_format.h"
#include "app/codecs/decode_failure.h"
#include "app/codecs/pixel_opacity.h"

namespace Gdiplus {
namespace {

using bmp_format::kFileHeaderBytes;
using bmp_format::kInfoHeaderBytes;
using bmp_format::kV4HeaderBytes;

constexpr std::uint32_t kSrgbColourSpace = 0x73524742;  // 'sRGB'
// Pixels per metre for 96 dots per inch, what most writers put there.
constexpr std::uint32_t kPixelsPerMetre = 3780;

// Shifts put the low byte first whatever the host's byte order. It advances without a bounds
// check, so the caller must supply a buffer large enough for all it writes.
class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(std::uint8_t* out) : out_(out) {}
  void U16(std::uint32_t value) { Bytes(value, 2); }
  void U32(std::uint32_t value) { Bytes(value, 4); }
  void Zeros(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) *out_++ = 0;
  }

 private:
  void Bytes(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) *out_++ = static_cast<std::uint8_t>(value >> (8 * i));
  }
  std::uint8_t* out_;
};

// The headers: the file header, then the 40-byte information header or, with alpha, the
// version-4 header with its masks and an sRGB colour space.
void WriteHeaders(std::uint8_t* out, const PixelBuffer& image, bool opaque,
                  std::uint32_t pixelOffset, std::uint32_t fileBytes, std::uint32_t pixelBytes) {
  LittleEndianWriter writer(out);
  writer.U16('B' | ('M' << 8));
  writer.U32(fileBytes);
  writer.U32(0);  // reserved
  writer.U32(pixelOffset);
  writer.U32(opaque ? kInfoHeaderBytes : kV4HeaderBytes);
  writer.U32(static_cast<std::uint32_t>(image.Width()));
  writer.U32(static_cast<std::uint32_t>(image.Height()));  // positive: bottom row first
  writer.U16(1);                                           // planes
  writer.U16(opaque ? 24 : 32);
  writer.U32(opaque ? bmp_format::kRgb : bmp_format::kBitfields);
  writer.U32(pixelBytes);
  writer.U32(kPixelsPerMetre);
  writer.U32(kPixelsPerMetre);
  writer.U32(0);  // colours used
  writer.U32(0);  // important colours
  if (opaque) return;
  writer.U32(0x00FF0000);  // red
  writer.U32(0x0000FF00);  // green
  writer.U32(0x000000FF);  // blue
  writer.U32(0xFF000000);  // alpha
  writer.U32(kSrgbColourSpace);
  // These bytes complete the longer header: 54 bytes up to the colour counts, 16 of masks, 4 of
  // colour space and 48 zeros make 122, the pixel offset used with alpha.
  writer.Zeros(36 + 12);  // end points and gamma, unused with sRGB
}

}  // namespace

Status EncodeBmp(const PixelBuffer& image, std::vector<std::uint8_t>& encoded,
                 std::string& reason) {
  encoded.clear();
  if (image.Empty()) return Fail(Status::InvalidParameter, "no image to encode", reason);
  const bool opaque = IsOpaque(image);
  const std::size_t sourceBytesPerPixel = image.Format() == PixelFormat24bppRGB ? 3 : 4;
  const std::size_t bytesPerPixel = opaque ? 3 : 4;
  const auto width = static_cast<std::size_t>(image.Width());
  // Rounds up to a multiple of 4: five 24-bit pixels take 15 bytes and become 16, while four take
  // 12 and stay 12.
  const std::size_t rowBytes = (width * bytesPerPixel + 3) & ~std::size_t{3};
  const std::uint32_t pixelOffset = kFileHeaderBytes + (opaque ? kInfoHeaderBytes : kV4HeaderBytes);
  // At most kMaxImagePixels of 4 bytes plus padding: well inside the 32-bit size fields.
  const std::size_t pixelBytes = rowBytes * static_cast<std::size_t>(image.Height());
  const std::size_t fileBytes = pixelOffset + pixelBytes;
  try {
    // The vector was cleared above, so resize zeroes every byte; the row padding, which the copy
    // loop skips, depends on that.
    encoded.resize(fileBytes);
  } catch (const std::bad_alloc&) {
    return Fail(Status::OutOfMemory,
                "cannot allocate " + std::to_string(fileBytes) + " bytes for the BMP file", reason);
  }
  WriteHeaders(encoded.data(), image, opaque, pixelOffset, static_cast<std::uint32_t>(fileBytes),
               static_cast<std::uint32_t>(pixelBytes));
  std::uint8_t* out = encoded.data() + pixelOffset;
  for (std::int32_t y = image.Height() - 1; y >= 0; --y, out += rowBytes) {
    const std::uint8_t* in = image.Row(y);
    std::uint8_t* pixel = out;
    for (std::size_t x = 0; x < width; ++x, in += sourceBytesPerPixel, pixel += bytesPerPixel) {
      // An opaque 32-bit source loses its fourth byte here. Four channels are copied only for ARGB
      // input, so the source always has that many.
      for (std::size_t channel = 0; channel < bytesPerPixel; ++channel)
        pixel[channel] = in[channel];
    }
  }
  return Status::Ok;
}

}  // namespace Gdiplus
