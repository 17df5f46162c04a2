/*
 * Allocates and copies the pixel memory of an image. Large buffers come from a mapping and small
 * ones from the heap, and the deleter stored with the pointer remembers which. Allocate fills in
 * size, stride and format only once the memory is there, so a failure leaves an empty buffer.
 */
#include "app/imaging/pixel_buffer.h"

#include <new>

#include "app/imaging/copy_threads.h"
#include "app/imaging/pixel_mappings.h"

namespace Gdiplus {

void PixelBuffer::ReleaseBytes::operator()(std::uint8_t* bytes) const {
  if (mappedBytes > 0) {
    ReleasePixels(bytes, mappedBytes);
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
  // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, hence 16 bytes with one of padding.
  const auto stride = static_cast<std::int32_t>((rowBits + 31) / 32 * 4);
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  if (size >= kMappedFromBytes) {
    const PixelMapping mapping = MapPixels(size);
    if (mapping.bytes == nullptr) return Status::OutOfMemory;
    out.bytes_ = std::unique_ptr<std::uint8_t[], ReleaseBytes>(mapping.bytes, ReleaseBytes{size});
    // Clearing is skipped when the mapping already reports zeroed memory.
    if (fill == Fill::Zeroed && !mapping.zeroed) ZeroBytes(mapping.bytes, size);
  } else {
    std::uint8_t* bytes = new (std::nothrow) std::uint8_t[size];
    if (bytes == nullptr) return Status::OutOfMemory;
    out.bytes_.reset(bytes);
    if (fill == Fill::Zeroed) ZeroBytes(bytes, size);
  }
  out.width_ = width;
  out.height_ = height;
  out.stride_ = stride;
  out.format_ = format;
  // Lets drawing onto an untouched bitmap with alpha convert the source directly instead of
  // compositing.
  out.knownZero_ = fill == Fill::Zeroed;
  return Status::Ok;
}

Status PixelBuffer::CopyTo(PixelBuffer& out) const {
  if (Empty()) {
    out = PixelBuffer();
    return Status::InvalidParameter;
  }
  // Allocate empties its output first, so `out` must not be this buffer itself.
  const Status status = Allocate(width_, height_, format_, Fill::Uninitialised, out);
  if (status != Status::Ok) return status;
  CopyBytes(out.bytes_.get(), bytes_.get(), SizeInBytes());
  return Status::Ok;
}

}  // namespace Gdiplus
