// The Python module `boxblur`: the library's two blurs on NumPy arrays.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <string>

#include "lib/boxblur/boxblur.h"
#include "python/pixel_array.h"

namespace py = pybind11;
using boxblur_python::PixelArray;

namespace {

// As the tool: each iteration is a pass over the whole image, and a blur that runs without
// the interpreter lock cannot be interrupted, so one argument must not keep it busy for hours.
constexpr std::int64_t kMaxIterations = 100;
// Held in 64 bits, so that -kMaxInt32 - 1 below gives the smallest 32-bit integer, -2147483648,
// without overflowing.
constexpr std::int64_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();

// The name of `value`'s type, as a TypeError gives it ("float", "numpy.ndarray").
std::string TypeName(const py::handle& value) { return Py_TYPE(value.ptr())->tp_name; }

// `value` as an integer from `least` to `most`: a TypeError naming the argument and the type
// given for anything that is not an integer (a float, a string, an array), a ValueError for
// an integer out of range. Checked by hand rather than by pybind11's conversion, whose
// TypeError would print every argument, the whole image among them.
std::int32_t Checked(const py::handle& value, std::int64_t least, std::int64_t most,
                     const char* name) {
  // Accepts ints and objects that define __index__, such as NumPy's integers, and refuses floats
  // even when they are whole: 3.0 is a TypeError.
  PyObject* index = PyNumber_Index(value.ptr());
  if (index == nullptr) {
    // Python's own error is cleared first, so that the exception thrown next is the only one
    // pending.
    PyErr_Clear();
    throw py::type_error(std::string(name) + " must be an int, not " + TypeName(value));
  }
  // PyNumber_Index returned a new reference. Stealing it makes `number` the owner, which releases
  // it on each way out.
  const auto number = py::reinterpret_steal<py::object>(index);
  int overflow = 0;
  const long long integer = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  // An int beyond 64 bits comes back as -1 with `overflow` set. Without that test, a radius of
  // 2**70 would pass as a radius of -1, which is in range.
  if (overflow != 0 || integer < least || integer > most) {
    // Prints the Python int and not `integer`, so that a number too large for 64 bits is shown as
    // it was given.
    throw py::value_error(std::string(name) + " must be " + std::to_string(least) + " to " +
                          std::to_string(most) + ", not " + std::string(py::str(number)));
  }
  // Cannot lose bits, because the callers' ranges all lie within 32 bits. A new caller has to keep
  // to that.
  return static_cast<std::int32_t>(integer);
}

// Turns the two arguments both blurs share into plain C++ values while the interpreter lock is
// held. A thread count of 0 is let through, as the library takes it to mean one for each
// processor.
boxblur::Settings SettingsOf(const py::handle& threads, const py::handle& alpha) {
  boxblur::Settings settings;
  settings.threads = Checked(threads, 0, kMaxInt32, "threads");
  // Tested before the cast, so that a wrong type gives this message and not pybind11's own
  // conversion error.
  if (!py::isinstance<py::str>(alpha)) {
    throw py::type_error("alpha must be a str, not " + TypeName(alpha));
  }
  const auto mode = alpha.cast<std::string>();
  if (mode == "straight") {
    settings.alpha = boxblur::Alpha::kStraight;
  } else if (mode == "weighted") {
    settings.alpha = boxblur::Alpha::kWeighted;
  } else {
    throw py::value_error("alpha must be 'straight' or 'weighted', not " +
                          std::string(py::repr(alpha)));
  }
  return settings;
}

// The shape is compared first, then writability, then overlap, so the caller hears of the plainest
// mistake first. The overlap rule is stricter than the library's, which would blur in place when
// both buffers have the same start and stride.
PixelArray Target(const py::object& out, const PixelArray& source) {
  if (out.is_none()) return boxblur_python::NewPixels(source.height, source.width);
  PixelArray target = boxblur_python::CheckedPixels(out, "out");
  if (target.height != source.height || target.width != source.width) {
    throw py::value_error("out must have the shape of a, " +
                          std::string(py::str(source.array.attr("shape"))) + ", not " +
                          std::string(py::str(out.attr("shape"))));
  }
  if (!target.array.writeable()) throw py::value_error("out must be writable");
  if (target.Overlaps(source)) throw py::value_error("out must not share memory with a");
  return target;
}

// Checks everything and makes every Python object first: the blur itself runs without the
// interpreter lock, so that other Python threads go on meanwhile.
template <typename Blur>
py::array Run(const py::object& a, const py::object& out, const Blur& blur) {
  const PixelArray source = boxblur_python::CheckedPixels(a, "a");
  PixelArray target = Target(out, source);
  // The target has the source's shape, so one test covers both. An empty image returns here,
  // before any pointer is taken.
  if (target.Empty()) return target.array;
  const std::uint8_t* in = source.Bytes();
  // Taken while the interpreter lock is still held, since it asks the Python array. From here on
  // the blur needs only raw pointers and numbers.
  auto* written = static_cast<std::uint8_t*>(target.array.mutable_data());
  {
    // The inner block ends the release before `target.array` is copied for the return, because
    // reference counts may change only under the lock. If the blur throws, the lock is taken back
    // during unwinding, and pybind11 then turns std::invalid_argument into ValueError and
    // std::bad_alloc into MemoryError.
    const py::gil_scoped_release release;
    blur(in, source.stride, written, target.stride, source.width, source.height);
  }
  return target.array;
}

py::array RunningSum(const py::object& a, const py::object& radius, const py::object& iterations,
                     const py::object& threads, const py::object& alpha, const py::object& out) {
  // The whole 32-bit range is let through, negative values too, because the library answers a
  // radius of 0 or less with a plain copy.
  const std::int32_t r = Checked(radius, -kMaxInt32 - 1, kMaxInt32, "radius");
  // Only the upper end is narrowed, to 100. Zero and negative counts pass and give a copy.
  const std::int32_t n = Checked(iterations, -kMaxInt32 - 1, kMaxIterations, "iterations");
  const boxblur::Settings settings = SettingsOf(threads, alpha);
  // The lambda runs without the interpreter lock, so it must not touch Python objects: r, n and
  // settings were converted above for that reason. Capturing by reference is enough, as Run calls
  // it before returning.
  return Run(a, out,
             [&](const std::uint8_t* in, std::ptrdiff_t inStride, std::uint8_t* to,
                 std::ptrdiff_t toStride, std::int32_t w, std::int32_t h) {
               boxblur::RunningSum(in, inStride, to, toStride, w, h, r, n, settings);
             });
}

py::array ThreePass(const py::object& a, const py::object& radius, const py::object& threads,
                    const py::object& alpha, const py::object& out) {
  const std::int32_t r = Checked(radius, -kMaxInt32 - 1, kMaxInt32, "radius");
  const boxblur::Settings settings = SettingsOf(threads, alpha);
  // Arguments are checked before Run looks at the arrays, so a bad radius is reported before a bad
  // array. As above, the lambda uses only converted values.
  return Run(a, out,
             [&](const std::uint8_t* in, std::ptrdiff_t inStride, std::uint8_t* to,
                 std::ptrdiff_t toStride, std::int32_t w, std::int32_t h) {
               boxblur::ThreePass(in, inStride, to, toStride, w, h, r, settings);
             });
}

constexpr const char* kModuleDoc = R"(Exact integer box blurs of 32-bit pixels in NumPy arrays.

An image is an array of shape (height, width, 4) and dtype uint8: BGRA or RGBA, as only the
fourth byte, alpha, is told apart from the others (and only by alpha="weighted"). Each
pixel's four bytes must be adjacent (strides ending in 4, 1); rows may lie at any stride
forward in memory, so a slice such as a[10:50, 5:30] is blurred where it lies, with no copy.
Other arrays are refused with a ValueError that says why, never converted.

The result is the same bytes as the boxblur command-line tool's, whatever the thread count.
The blur runs without the interpreter lock, so other Python threads go on meanwhile. A child
process forked after a blur on several threads (multiprocessing's "fork" start method) starts
threads of its own for its blurs.)";

// The limit of 100 is written out in this text, so it has to change together with kMaxIterations.
constexpr const char* kRunningSumDoc =
    R"(The running-sum blur: every row `iterations` times, then every column `iterations` times,
each output byte the truncated mean of the 2 x radius + 1 bytes of its channel around it,
the edge pixels repeated past both ends. radius <= 0 or iterations <= 0 copy `a`.

a: uint8 array of shape (height, width, 4), left unchanged.
radius: a 32-bit integer. iterations: at most 100.
threads: up to this many threads; 0 (the default) one for each processor the process may run
    on, as the boxblur tool does (the C++ library's own default is 1). Negative counts are a
    ValueError. Small images use fewer threads.
alpha: "straight" blurs alpha like any channel; "weighted" weights the colours by alpha, so
    that transparent pixels lend no colour.
out: None for a new C-contiguous array, or a writable uint8 array of a's shape under the
    same layout rules, which receives the result and is returned. Its bytes, from the first
    to the last, must lie apart from a's: out=a, and views that interleave with a, are refused.

Returns the blurred image. Raises ValueError for an array or an argument it cannot take,
TypeError naming an argument of the wrong type, MemoryError when working memory cannot be had.)";

// For radius 3 the passes have radii 2, 2 and 3. For radius 1 the first two would be 0 and are
// left out, which leaves a single pass of radius 1.
constexpr const char* kThreePassDoc =
    R"(The three-pass blur: box passes of radii radius - 1, radius - 1 and radius, each over the
rows and then the columns, a pass of radius 0 or less left out, which together approach a
Gaussian. radius <= 0 copies `a`. The arguments are running_sum's.)";

}  // namespace

// The name given here must match the extension file's name, since Python looks up the module's
// init function by it.
PYBIND11_MODULE(boxblur, module) {
  module.doc() = kModuleDoc;
  // The functions take plain Python objects, so pybind11 converts nothing and the checks above
  // word the errors. The names and defaults must follow the order of the C++ parameters.
  module.def("running_sum", &RunningSum, kRunningSumDoc, py::arg("a"), py::arg("radius"),
             py::arg("iterations") = 1, py::arg("threads") = 0, py::arg("alpha") = "straight",
             py::arg("out") = py::none());
  // There is no iterations argument, so the third positional one means something else here:
  // three_pass(a, 5, 2) asks for 2 threads, while running_sum(a, 5, 2) asks for 2 iterations.
  module.def("three_pass", &ThreePass, kThreePassDoc, py::arg("a"), py::arg("radius"),
             py::arg("threads") = 0, py::arg("alpha") = "straight", py::arg("out") = py::none());
}
