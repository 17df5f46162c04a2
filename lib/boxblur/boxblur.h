#pragma once
// The two exact box blurs on plain buffers of 32-bit pixels, for programs of their own: no
// bitmaps, no toolkit. A pixel is four bytes in memory, blue, green, red and alpha (how a
// little-endian machine lays out a 0xAARRGGBB word; OpenCV's BGRA). Each channel, alpha
// included, is blurred on its own; the order of the colour channels does not matter to the
// result, only that alpha is the fourth byte (it matters to Alpha::kWeighted alone).
//
// Every call reads `in` and writes `out`, which may be the same buffer (the same pointer and
// stride: the blur runs in place) or two buffers whose spans, from the first byte a call
// touches to the last, do not overlap. Bytes past 4 x width of a row are neither read nor
// written. Results do not depend on the thread count.
//
// Errors: std::invalid_argument for a negative size, a null buffer of a non-empty image, a
// stride below 4 x width or above 2^31 - 1 bytes, buffers whose spans overlap without being
// the same, or too many iterations; std::bad_alloc when working memory cannot be had. Either
// way `in` is unchanged, and so is a buffer blurred in place.

#include <cstddef>
#include <cstdint>

namespace boxblur {

enum class Alpha {
  kStraight,  // every channel blurred on its own, as the window does
  kWeighted,  // colours weighted by their alpha, so that transparent pixels lend no colour
};

struct Settings {
  // Up to this many threads, at most one a processor and no more than the system can start;
  // 0 or less: one for each processor the process may run on. The default here is 1 thread,
  // where the boxblur tool and the Python module use all the processors unless told otherwise.
  int threads = 1;
  Alpha alpha = Alpha::kStraight;
};

// Most iterations of the running-sum blur: each is a pass over the whole image.
inline constexpr std::int32_t kMaxIterations = 100;

// The running-sum blur: every row `iterations` times, then every column `iterations` times,
// each output the truncated mean of the 2 x radius + 1 pixels around it, the edge pixels
// repeated past both ends. radius <= 0 or iterations <= 0 copy `in` to `out` unchanged;
// iterations past kMaxIterations are std::invalid_argument.
void RunningSum(const std::uint8_t* in, std::ptrdiff_t inStride, std::uint8_t* out,
                std::ptrdiff_t outStride, std::int32_t width, std::int32_t height,
                std::int32_t radius, std::int32_t iterations = 1, const Settings& settings = {});

// The three-pass blur: box passes of radii radius - 1, radius - 1 and radius, a pass of
// radius 0 or less left out, which together approach a Gaussian.
void ThreePass(const std::uint8_t* in, std::ptrdiff_t inStride, std::uint8_t* out,
               std::ptrdiff_t outStride, std::int32_t width, std::int32_t height,
               std::int32_t radius, const Settings& settings = {});

}  // namespace boxblur
