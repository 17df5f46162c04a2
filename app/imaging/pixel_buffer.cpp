#include "app/imaging/pixel_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace Gdiplus {
namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Below this size the heap serves pixel memory best: the C library keeps released blocks of
// such sizes and hands them out again already backed, and often still in cache. From it on
// the library maps and unmaps every block afresh at 4 KiB a page, so such buffers are mapped
// here instead, on huge-page boundaries.
constexpr std::size_t kMappedFromBytes = std::size_t{32} << 20;

std::size_t RoundUp(std::size_t size, std::size_t multiple) {
  return (size + multiple - 1) / multiple * multiple;
}

// `size` bytes (a whole number of pages) of fresh anonymous memory starting on a huge-page
// boundary, so that the kernel can back it with huge pages; null when the system has none
// to give. Such memory reads as zeros without anyone writing them.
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

}  // namespace

void PixelBuffer::ReleaseBytes::operator()(std::uint8_t* bytes) const {
  if (mappedBytes > 0) {
    munmap(bytes, mappedBytes);
  } else {
    delete[] bytes;
  }
}

bool IsSupportedPixelFormat(PixelFormat format) {
  return format == PixelFormat24bppRGB || format == PixelFormat32bppRGB ||
         format == PixelFormat32bppARGB;
}

Status PixelBuffer::Allocate(std::int32_t width, std::int32_t height, PixelFormat format, Fill fill,
                             PixelBuffer& out) {
  out = PixelBuffer();
  if (width <= 0 || height <= 0 || !IsSupportedPixelFormat(format)) return Status::InvalidParameter;
  if (std::int64_t{width} * height > kMaxImagePixels) return Status::ValueOverflow;
  // Rows start on 4-byte boundaries, as the platform lays them out. Within the pixel limit
  // the stride and the total fit comfortably in their types.
  const std::int64_t rowBits = std::int64_t{width} * GetPixelFormatSize(format);
  const auto stride = static_cast<std::int32_t>((rowBits + 31) / 32 * 4);
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  if (size >= kMappedFromBytes) {
    const std::size_t mappedBytes = RoundUp(size, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    std::uint8_t* bytes = MapOnHugePageBoundary(mappedBytes);
    if (bytes == nullptr) return Status::OutOfMemory;
    out.bytes_ = std::unique_ptr<std::uint8_t[], ReleaseBytes>(bytes, ReleaseBytes{mappedBytes});
  } else {
    std::uint8_t* bytes = fill == Fill::Zeroed ? new (std::nothrow) std::uint8_t[size]()
                                               : new (std::nothrow) std::uint8_t[size];
    if (bytes == nullptr) return Status::OutOfMemory;
    out.bytes_.reset(bytes);
  }
  out.width_ = width;
  out.height_ = height;
  out.stride_ = stride;
  out.format_ = format;
  out.knownZero_ = fill == Fill::Zeroed;
  return Status::Ok;
}

Status PixelBuffer::CopyTo(PixelBuffer& out) const {
  if (Empty()) {
    out = PixelBuffer();
    return Status::InvalidParameter;
  }
  const Status status = Allocate(width_, height_, format_, Fill::Uninitialised, out);
  if (status != Status::Ok) return status;
  std::memcpy(out.bytes_.get(), bytes_.get(), SizeInBytes());
  return Status::Ok;
}

}  // namespace Gdiplus
