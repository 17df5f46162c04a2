// libFuzzer entry for the EXIF orientation reader: every input walked as the container its
// first bytes name (JPEG, PNG, WebP, TIFF), so that each walk meets lengths and offsets that
// point anywhere.

#include <cstddef>
#include <cstdint>

#include "app/codecs/exif_orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int orientation = Gdiplus::ReadExifOrientation({data, size});
  if (orientation < 1 || orientation > 8) __builtin_trap();
  return 0;
}
