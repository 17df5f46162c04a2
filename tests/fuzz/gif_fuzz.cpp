// libFuzzer entry for the GIF decoder alone: every input is a file. A failure must leave no
// image and one line; a success is read to the last byte of every row, so that the address
// sanitizer checks that the buffer holds all the rows its sizes promise.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/codecs/gif_decoder.h"

namespace {

// Screens between this and the decoder's limit decode like small ones, only slower: under
// the sanitizers each such input would take seconds. They are left to the tests.
constexpr std::int64_t kLargestFuzzedScreen = std::int64_t{1} << 20;

volatile std::uint8_t readBack;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 10) {
    const std::int64_t pixels = std::int64_t{data[6] | data[7] << 8} * (data[8] | data[9] << 8);
    if (pixels > kLargestFuzzedScreen && pixels <= Gdiplus::kMaxImagePixels) return 0;
  }
  Gdiplus::PixelBuffer image;
  std::string reason;
  const Gdiplus::Status status = Gdiplus::DecodeGif({data, size}, image, reason);
  if (status != Gdiplus::Status::Ok) {
    if (!image.Empty() || reason.empty() || reason.find('\n') != std::string::npos) {
      __builtin_trap();
    }
    return 0;
  }
  std::uint8_t folded = 0;
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    const std::uint8_t* row = image.Row(y);
    for (std::int32_t i = 0; i < image.Stride(); ++i) {
      folded = static_cast<std::uint8_t>(folded ^ row[i]);
    }
  }
  readBack = folded;
  return 0;
}
