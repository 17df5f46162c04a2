// libFuzzer entry: every input goes through the window's action (see fuzz_action.h).

#include <cstddef>
#include <cstdint>

#include "app/codecs/imaging_platform.h"
#include "tests/fuzz/fuzz_action.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Started by the first input and shut down when the process exits.
  static const Gdiplus::ImagingPlatform platform;
  // Only the reading of every byte matters here, not the digest it yields.
  static_cast<void>(fuzz::RunBlurAction(fuzz::SplitInput({data, size})));
  return 0;
}
