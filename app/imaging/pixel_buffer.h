#pragma once
// The pixel memory that a bitmap owns: rows of one pixel format, 4-byte aligned as the
// platform lays them out. Decoders fill one; bitmaps hold one.
//
// Large images live in mappings of their own (app/imaging/pixel_mappings.h), reused from one
// buffer to the next.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/imaging/gdiplus_types.h"

namespace Gdiplus {

// Largest image, in pixels, that the layer will allocate: 128 Mi pixels, 512 MiB as 32-bit
// ARGB. Larger sizes fail with a status before any allocation is tried.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 27;

class PixelBuffer {
 public:
  enum class Fill { Zeroed, Uninitialised };

  PixelBuffer() = default;  // holds no image

  // Allocates width x height pixels of `format`. Fails with InvalidParameter for a size that
  // is not positive or a format the layer does not know, with ValueOverflow past
  // kMaxImagePixels, and with OutOfMemory when the allocation itself fails; `out` is then
  // left holding no image.
  static Status Allocate(std::int32_t width, std::int32_t height, PixelFormat format, Fill fill,
                         PixelBuffer& out);

  bool Empty() const { return bytes_ == nullptr; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  PixelFormat Format() const { return format_; }
  std::int32_t Stride() const { return stride_; }
  std::size_t SizeInBytes() const {
    return static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_);
  }

  // Handing out a writable row ends what KnownZero() can promise.
  std::uint8_t* Row(std::int32_t y) {
    knownZero_ = false;
    return bytes_.get() + static_cast<std::ptrdiff_t>(y) * stride_;
  }
  const std::uint8_t* Row(std::int32_t y) const {
    return bytes_.get() + static_cast<std::ptrdiff_t>(y) * stride_;
  }

  // True while a buffer allocated Zeroed is known to hold only zeros: nobody has yet been
  // given a writable row. Drawing onto such a buffer need not read it first.
  bool KnownZero() const { return knownZero_; }

  // An independent copy; OutOfMemory leaves `out` empty.
  Status CopyTo(PixelBuffer& out) const;

 private:
  // Frees the bytes the way they were obtained: through ReleasePixels for a mapped buffer of
  // `mappedBytes`, or with delete[] when that is 0.
  // No member initialiser: it would keep the type from counting as default-constructible
  // inside this class, and value-initialisation makes it 0 anyway.
  struct ReleaseBytes {
    std::size_t mappedBytes;
    void operator()(std::uint8_t* bytes) const;
  };

  std::unique_ptr<std::uint8_t[], ReleaseBytes> bytes_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t stride_ = 0;
  PixelFormat format_ = PixelFormatUndefined;
  bool knownZero_ = false;
};

// True for the formats that bitmaps of this layer can hold.
bool IsSupportedPixelFormat(PixelFormat format);

}  // namespace Gdiplus
