// libFuzzer entry for the TIFF decoder alone: every input straight into DecodeTiff, so that
// the fuzzer's time goes to the library's paths rather than to blurring. Debian's
// libtiff is not instrumented: the fuzzer sees the coverage of our wrapper only, and
// the sanitizers check what the wrapper does with the library's results.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/codecs/tiff_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Gdiplus::PixelBuffer image;
  std::string reason;
  const Gdiplus::Status status = Gdiplus::DecodeTiff({data, size}, image, reason);
  // A success holds an image; a failure holds none and says why.
  const bool ok = status == Gdiplus::Status::Ok;
  if (ok == image.Empty() || ok != reason.empty()) __builtin_trap();
  return 0;
}
