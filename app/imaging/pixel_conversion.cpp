#include "app/imaging/pixel_conversion.h"

#include <cstddef>
#include <cstring>

#include "app/imaging/copy_threads.h"

namespace Gdiplus {
namespace {

// One loop per pair of pixel sizes, with the sizes fixed at compile time so that the
// compiler can unroll the byte copies.
template <int SourceBytes, int DestinationBytes>
void ConvertPixels(const std::uint8_t* source, std::uint8_t* destination, std::int32_t count,
                   bool keepAlpha) {
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t* s = source + static_cast<std::ptrdiff_t>(i) * SourceBytes;
    std::uint8_t* d = destination + static_cast<std::ptrdiff_t>(i) * DestinationBytes;
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    if constexpr (DestinationBytes == 4) {
      if constexpr (SourceBytes == 4) {
        d[3] = keepAlpha ? s[3] : std::uint8_t{255};
      } else {
        d[3] = 255;
      }
    }
  }
}

}  // namespace

void ConvertRow(const std::uint8_t* source, PixelFormat sourceFormat, std::uint8_t* destination,
                PixelFormat destinationFormat, std::int32_t count) {
  if (sourceFormat == destinationFormat) {
    std::memcpy(destination, source, static_cast<std::size_t>(count) * BytesPerPixel(sourceFormat));
    return;
  }
  const bool keepAlpha = HasAlpha(sourceFormat) && HasAlpha(destinationFormat);
  const bool source24 = BytesPerPixel(sourceFormat) == 3;
  const bool destination24 = BytesPerPixel(destinationFormat) == 3;
  if (source24) {
    ConvertPixels<3, 4>(source, destination, count, keepAlpha);
  } else if (destination24) {
    ConvertPixels<4, 3>(source, destination, count, keepAlpha);
  } else {
    ConvertPixels<4, 4>(source, destination, count, keepAlpha);
  }
}

void ConvertRows(const std::uint8_t* source, std::ptrdiff_t sourceStride, PixelFormat sourceFormat,
                 std::uint8_t* destination, std::ptrdiff_t destinationStride,
                 PixelFormat destinationFormat, std::int32_t count, std::int64_t rows) {
  const std::int32_t sourceBytes = BytesPerPixel(sourceFormat);
  const std::int32_t destinationBytes = BytesPerPixel(destinationFormat);
  const auto bytes = static_cast<std::size_t>(rows * count * destinationBytes);
  // Rows without gaps between them are one long run. Copied whole, a run larger than the
  // cache streams past it (CopyBytes), where copies row by row would first read in every
  // destination line that they then overwrite. Within the pixel limit a run's length fits its
  // type, and so do a thread's share of it.
  if (sourceStride == std::ptrdiff_t{count} * sourceBytes &&
      destinationStride == std::ptrdiff_t{count} * destinationBytes) {
    if (sourceFormat == destinationFormat) return CopyBytes(destination, source, bytes);
    SplitCopy(rows * count, bytes, [&](std::int64_t begin, std::int64_t end) {
      ConvertRow(source + begin * sourceBytes, sourceFormat, destination + begin * destinationBytes,
                 destinationFormat, static_cast<std::int32_t>(end - begin));
    });
    return;
  }
  SplitCopy(rows, bytes, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t y = begin; y < end; ++y) {
      ConvertRow(source + y * sourceStride, sourceFormat, destination + y * destinationStride,
                 destinationFormat, count);
    }
  });
}

}  // namespace Gdiplus
