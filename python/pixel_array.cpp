/*
 * Turns a Python object into a description of its pixels without copying them, or raises a
 * ValueError that names the argument. The checks run from type to shape, element type, size and
 * strides, as later ones rely on earlier ones. The result holds a reference to the array, which
 * keeps its memory alive. These functions use Python objects, so they need the interpreter lock.
 */
#include "python/pixel_array.h"

#include <cstdint>
#include <limits>
#include <string>

namespace py = pybind11;

namespace boxblur_python {
namespace {

constexpr py::ssize_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();

std::string Text(const py::handle& object) { return py::str(object).cast<std::string>(); }

[[noreturn]] void Refuse(const char* name, const std::string& why) {
  throw py::value_error(std::string(name) + " " + why);
}

std::uintptr_t First(const PixelArray& pixels) {
  return reinterpret_cast<std::uintptr_t>(pixels.Bytes());
}

// The last row counts without its padding: 3 rows of 2 pixels at stride 20 span 2 x 20 + 8 = 48
// bytes. An empty array must not come here, as height - 1 would wrap.
std::uintptr_t End(const PixelArray& pixels) {
  return First(pixels) + static_cast<std::uintptr_t>(pixels.stride) * (pixels.height - 1) +
         std::uintptr_t{4} * pixels.width;
}

}  // namespace

bool PixelArray::Overlaps(const PixelArray& other) const {
  if (Empty() || other.Empty()) return false;
  // Spans that merely touch do not meet, but the left and right halves of one image do, though
  // they share no byte.
  return First(*this) < End(other) && First(other) < End(*this);
}

PixelArray CheckedPixels(const py::handle& object, const char* name) {
  if (!py::isinstance<py::array>(object)) {
    Refuse(name, "must be a NumPy array, not " + Text(object.get_type().attr("__name__")));
  }
  auto array = py::reinterpret_borrow<py::array>(object);
  // ndim is tested first because shape(2) raises an error of its own on fewer dimensions.
  if (array.ndim() != 3 || array.shape(2) != 4) {
    Refuse(name, "must have the shape (height, width, 4), not " + Text(object.attr("shape")));
  }
  const py::dtype dtype = array.dtype();
  // Size alone would let bool and int8 through.
  if (dtype.kind() != 'u' || dtype.itemsize() != 1) {
    Refuse(name, "must hold uint8, not " + Text(dtype));
  }
  if (array.shape(0) > kMaxInt32 || array.shape(1) > kMaxInt32) {
    Refuse(name, "is more than 2^31 - 1 pixels high or wide");
  }
  PixelArray pixels{array, static_cast<std::int32_t>(array.shape(0)),
                    static_cast<std::int32_t>(array.shape(1)), 4 * array.shape(1)};
  if (pixels.Empty()) return pixels;
  // NumPy gives a dimension of one element any stride; only the others say where bytes are.
  if (array.strides(2) != 1 || (pixels.width > 1 && array.strides(1) != 4)) {
    Refuse(name, "must keep each pixel's 4 bytes together (strides " +
                     Text(object.attr("strides")) + " end in 4, 1)");
  }
  // A single row keeps the packed stride set above.
  if (pixels.height > 1) {
    const py::ssize_t stride = array.strides(0);
    // This also refuses a[::-1], whose stride is negative, and broadcast rows, whose stride is 0.
    if (stride < 4 * array.shape(1) || stride > kMaxInt32) {
      const std::string rule = "must have its rows forward in memory, 4 x width to 2^31 - 1 bytes";
      Refuse(name, rule + " apart, not " + std::to_string(stride));
    }
    pixels.stride = stride;
  }
  return pixels;
}

PixelArray NewPixels(std::int32_t height, std::int32_t width) {
  py::array array(py::dtype::of<std::uint8_t>(),
                  {py::ssize_t{height}, py::ssize_t{width}, py::ssize_t{4}});
  return {array, height, width, py::ssize_t{4} * width};
}

}  // namespace boxblur_python
