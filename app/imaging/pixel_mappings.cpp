#include "app/imaging/pixel_mappings.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace Gdiplus {
namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t size, std::size_t multiple) {
  return (size + multiple - 1) / multiple * multiple;
}

// `size` bytes (a whole number of pages) of fresh anonymous memory starting on a huge-page
// boundary, so that the kernel can back it with huge pages; null when the system has none
// to give.
std::uint8_t* MapOnHugePageBoundary(std::size_t size) {
  // One huge page more than asked for leaves room to slide the start onto a boundary; the
  // unused ends are handed back at once.
  const std::size_t reserved = size + kHugePageBytes;
  void* mapped =
      mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* reservedStart = static_cast<std::uint8_t*>(mapped);
  const std::size_t head = RoundUp(reinterpret_cast<std::uintptr_t>(mapped), kHugePageBytes) -
                           reinterpret_cast<std::uintptr_t>(mapped);
  std::uint8_t* start = reservedStart + head;
  if (head > 0) munmap(reservedStart, head);
  munmap(start + size, reserved - head - size);
  // Only advice: without huge pages the memory works the same, at 4 KiB a fault.
  madvise(start, size, MADV_HUGEPAGE);
  return start;
}

struct Kept {
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

// Every mapping is at least the size from which buffers are mapped, so the bound holds no
// more than this many.
constexpr std::size_t kMostKept = kKeptMappingBytes / kMappedFromBytes;

// The kept mappings, oldest first. Bitmaps are made and dropped on several threads at once.
// Never destroyed: a bitmap that outlives static destruction still releases into it.
class KeptMappings {
 public:
  // The smallest kept mapping of at least `size` bytes, cut down to `size` and taken out of
  // the keeping; null if none.
  std::uint8_t* TakeBestFit(std::size_t size) {
    const std::lock_guard<std::mutex> guard(mutex_);
    std::size_t best = count_;
    for (std::size_t i = 0; i < count_; ++i) {
      if (kept_[i].size >= size && (best == count_ || kept_[i].size < kept_[best].size)) best = i;
    }
    if (best == count_) return nullptr;
    const Kept taken = kept_[best];
    RemoveAt(best);
    if (taken.size > size) munmap(taken.bytes + size, taken.size - size);
    return taken.bytes;
  }

  // Keeps `mapping` as the newest, once the oldest have made room for it, or unmaps it if it
  // alone is past the bound.
  void Keep(Kept mapping) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (mapping.size > kKeptMappingBytes) {
      munmap(mapping.bytes, mapping.size);
      return;
    }
    while (count_ == kMostKept || bytes_ + mapping.size > kKeptMappingBytes) UnmapAt(0);
    kept_[count_++] = mapping;
    bytes_ += mapping.size;
  }

  // Returns every kept mapping to the system; false if there was none.
  bool UnmapAll() {
    const std::lock_guard<std::mutex> guard(mutex_);
    const bool any = count_ > 0;
    while (count_ > 0) UnmapAt(0);
    return any;
  }

  std::size_t Bytes() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return bytes_;
  }

 private:
  void UnmapAt(std::size_t i) {
    munmap(kept_[i].bytes, kept_[i].size);
    RemoveAt(i);
  }

  void RemoveAt(std::size_t i) {
    bytes_ -= kept_[i].size;
    std::copy(kept_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
              kept_.begin() + static_cast<std::ptrdiff_t>(count_),
              kept_.begin() + static_cast<std::ptrdiff_t>(i));
    --count_;
  }

  std::mutex mutex_;
  std::array<Kept, kMostKept> kept_{};
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
};

KeptMappings& Keeping() {
  static KeptMappings* const keeping = new KeptMappings();
  return *keeping;
}

std::size_t WholePages(std::size_t size) {
  return RoundUp(size, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
}

}  // namespace

PixelMapping MapPixels(std::size_t bufferSize) {
  const std::size_t size = WholePages(bufferSize);
  if (std::uint8_t* kept = Keeping().TakeBestFit(size)) return PixelMapping{kept, false};
  std::uint8_t* fresh = MapOnHugePageBoundary(size);
  // What is kept must never be why an allocation fails.
  if (fresh == nullptr && UnmapKeptMappings()) fresh = MapOnHugePageBoundary(size);
  return PixelMapping{fresh, fresh != nullptr};
}

void ReleasePixels(std::uint8_t* bytes, std::size_t bufferSize) {
  Keeping().Keep(Kept{bytes, WholePages(bufferSize)});
}

bool UnmapKeptMappings() { return Keeping().UnmapAll(); }

std::size_t KeptMappingBytes() { return Keeping().Bytes(); }

}  // namespace Gdiplus
