#pragma once
// NumPy arrays as the plain-buffer library takes them: H x W x 4 bytes, each pixel's four
// bytes adjacent, rows at any stride forward in memory. Checked by hand rather than through
// pybind11's typed arrays, which would convert or copy an array that does not fit instead of
// saying why it does not.

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>

namespace boxblur_python {

struct PixelArray {
  pybind11::array array;
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::ptrdiff_t stride = 0;  // bytes from the start of a row to the next

  const std::uint8_t* Bytes() const { return static_cast<const std::uint8_t*>(array.data()); }
  bool Empty() const { return height == 0 || width == 0; }
  // Whether the two arrays' spans, from the first byte a blur touches to the last, meet.
  bool Overlaps(const PixelArray& other) const;
};

// `object` as pixels, or a ValueError that says, under `name`, what does not fit.
PixelArray CheckedPixels(const pybind11::handle& object, const char* name);

// A new C-contiguous height x width x 4 array, its bytes not yet set.
PixelArray NewPixels(std::int32_t height, std::int32_t width);

}  // namespace boxblur_python
