// libFuzzer entry for the BMP decoder alone: each input, read as the whole-path target reads
// its file (see fuzz_action.h), decoded straight by DecodeBmp. A success must hand out an
// image whose every byte is read here; a failure an empty image and one line of reason.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/codecs/bmp_decoder.h"
#include "app/codecs/bmp_header.h"
#include "tests/fuzz/fuzz_action.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file = fuzz::SplitInput({data, size}).file;
  // A few bytes of RLE may legitimately claim up to 2^27 pixels, which takes a good part of a
  // second to fill: such inputs would crowd out every other. The refusal of larger ones and
  // the filling itself are the tests' business.
  Gdiplus::BmpLayout layout;
  std::string headerFault;
  constexpr std::int64_t kLargestFuzzedImage = std::int64_t{1} << 18;
  if (Gdiplus::ReadBmpHeaders(file, layout, headerFault) == Gdiplus::Status::Ok &&
      std::int64_t{layout.width} * layout.height > kLargestFuzzedImage) {
    return 0;
  }
  Gdiplus::PixelBuffer image;
  std::string reason;
  const Gdiplus::Status status = Gdiplus::DecodeBmp(file, image, reason);
  if (status != Gdiplus::Status::Ok) {
    if (!image.Empty() || reason.empty() || reason.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (image.Empty() || !reason.empty()) std::abort();
  // Folding every byte, padding included, into a value that decides a branch makes the
  // sanitizers and memory checkers see any byte never written.
  std::uint32_t sum = 0;
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    const std::uint8_t* row = image.Row(y);
    for (std::int32_t i = 0; i < image.Stride(); ++i) sum += row[i];
  }
  if (sum == 0xFFFFFFFFu) std::abort();
  return 0;
}
