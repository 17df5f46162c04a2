#pragma once
// Memory for large pixel buffers, mapped straight from the system on huge-page boundaries.
//
// The filters copy whole images into new buffers and drop the old ones, again and again. A
// fresh mapping costs a page fault and the kernel's zeroing of every page on first touch, on
// the thread that writes it: at 4096 x 4096 that is about as long as the copy itself. So the
// mappings last released are kept, still backed, and handed out again to the next buffer that
// fits in one. What is kept stays within a fixed bound and gives way at once to an
// allocation that would otherwise fail. (Marking it MADV_FREE, for the system to take back
// under pressure, measured 7-12 % slower on all cores: the pages stay, but not for free.)

#include <cstddef>
#include <cstdint>

namespace Gdiplus {

// Buffers from this size on are mapped here. The C library maps blocks of such sizes afresh
// for every allocation, or grows and trims its heap around them, so that each would fault in
// every page again; smaller ones it keeps, already backed and often still in cache.
inline constexpr std::size_t kMappedFromBytes = std::size_t{1} << 20;

// Most bytes of released mappings kept at any time: the three buffers of a 4096 x 4096 image
// in flight in the three-pass filter (3 x 64 MiB) fit. Only memory that images held before is
// kept, so the program never holds more than this above what its images needed; larger images
// map afresh, as they would without keeping any.
inline constexpr std::size_t kKeptMappingBytes = std::size_t{256} << 20;

struct PixelMapping {
  std::uint8_t* bytes = nullptr;  // null when the system has no memory to give
  // True for fresh memory, which reads as zeros without anyone writing them; a kept mapping
  // holds whatever its last buffer left there.
  bool zeroed = false;
};

// At least `size` bytes (kMappedFromBytes or more), whole pages starting on a huge-page
// boundary: the smallest kept mapping that holds them, cut down to fit, or a fresh one.
PixelMapping MapPixels(std::size_t size);

// Ends the use of what MapPixels gave for the same `size`: the mapping is kept for reuse
// within the bound, or unmapped.
void ReleasePixels(std::uint8_t* bytes, std::size_t size);

// Returns every kept mapping to the system; false if none was kept.
bool UnmapKeptMappings();

// Bytes held in kept mappings right now.
std::size_t KeptMappingBytes();

}  // namespace Gdiplus
