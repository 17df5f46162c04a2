#include "app/imaging/streaming_copy.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Gdiplus {
namespace {

// A cache size as the kernel writes it: "32768K", "8M", or bytes without a unit; 0 when it
// is none of these.
std::size_t ParseCacheSize(const std::string& text) {
  std::size_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::size_t>(text[i] - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;  // no cache is that large
  }
  if (i < text.size() && text[i] == 'K') return value << 10;
  if (i < text.size() && text[i] == 'M') return value << 20;
  if (i < text.size() && text[i] == 'G') return value << 30;
  return value;
}

std::size_t LargestCacheBytes() {
  std::size_t largest = 0;
  for (int index = 0; index < 16; ++index) {
    std::ifstream file("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) +
                       "/size");
    std::string text;
    if (!(file >> text)) continue;
    largest = std::max(largest, ParseCacheSize(text));
  }
  return largest;
}

}  // namespace

std::size_t StreamingFromBytes() {
  static const std::size_t bound = [] {
    const std::size_t largest = LargestCacheBytes();
    return largest > 0 ? largest : std::numeric_limits<std::size_t>::max();
  }();
  return bound;
}

#if defined(__SSE2__)

namespace {

constexpr std::size_t kVector = sizeof(__m128i);

// Runs `store(at, offset)` for every 16-byte-aligned vector of the destination and fences
// those stores, and `plain(offset, bytes)` for the bytes before the first vector and after the
// last.
template <class Store, class Plain>
void StreamAligned(std::uint8_t* destination, std::size_t size, const Store& store,
                   const Plain& plain) {
  const std::size_t misaligned = reinterpret_cast<std::uintptr_t>(destination) % kVector;
  const std::size_t head = std::min(size, misaligned == 0 ? 0 : kVector - misaligned);
  std::size_t offset = head;
  for (; offset + kVector <= size; offset += kVector) {
    store(reinterpret_cast<__m128i*>(destination + offset), offset);
  }
  _mm_sfence();
  plain(0, head);
  plain(offset, size - offset);
}

void CopyStreaming(std::uint8_t* destination, const std::uint8_t* source, std::size_t size) {
  StreamAligned(
      destination, size,
      [&](__m128i* at, std::size_t offset) {
        _mm_stream_si128(at, _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + offset)));
      },
      [&](std::size_t offset, std::size_t bytes) {
        std::memcpy(destination + offset, source + offset, bytes);
      });
}

void ZeroStreaming(std::uint8_t* destination, std::size_t size) {
  const __m128i zero = _mm_setzero_si128();
  StreamAligned(
      destination, size, [&](__m128i* at, std::size_t) { _mm_stream_si128(at, zero); },
      [&](std::size_t offset, std::size_t bytes) { std::memset(destination + offset, 0, bytes); });
}

}  // namespace

#else

namespace {

void CopyStreaming(std::uint8_t* destination, const std::uint8_t* source, std::size_t size) {
  std::memcpy(destination, source, size);
}

void ZeroStreaming(std::uint8_t* destination, std::size_t size) {
  std::memset(destination, 0, size);
}

}  // namespace

#endif

// An empty range may come with null ends, which memcpy and memset must not be given.
void StreamBytes(std::uint8_t* destination, const std::uint8_t* source, std::size_t size) {
  if (size > 0) CopyStreaming(destination, source, size);
}

void StreamZeros(std::uint8_t* destination, std::size_t size) {
  if (size > 0) ZeroStreaming(destination, size);
}

}  // namespace Gdiplus
