// libFuzzer entry: every input goes straight to the PNG decoder, and every byte of what it
// decodes is read, so that the sanitizers see any pixel past the buffer. Each chunk's CRC
// is put right first: a mutation would otherwise almost always stop at the CRC check.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/codecs/png_check.h"
#include "app/codecs/png_decoder.h"

namespace {

void WithRightCrcs(std::vector<std::uint8_t>& png) {
  for (std::size_t at = 8; png.size() - at >= 12;) {
    const std::size_t length = Gdiplus::Be32(png, at);
    if (length > png.size() - at - 12) return;
    const auto crc = static_cast<std::uint32_t>(crc32_z(0, &png[at + 4], 4 + length));
    for (int i = 0; i < 4; ++i)
      png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> png(data, data + size);
  if (size >= 8) WithRightCrcs(png);
  Gdiplus::PixelBuffer image;
  std::string reason;
  if (Gdiplus::DecodePng(png, image, reason) != Gdiplus::Status::Ok) return 0;
  std::uint8_t sum = 0;
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    const std::uint8_t* row = image.Row(y);
    for (std::int32_t x = 0; x < image.Stride(); ++x) sum = static_cast<std::uint8_t>(sum ^ row[x]);
  }
  // Keeps the reads from being dropped as unused.
  volatile std::uint8_t sink = sum;
  static_cast<void>(sink);
  return 0;
}
