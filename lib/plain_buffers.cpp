#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/imaging/gdiplus_types.h"
#include "app/threads/thread_team.h"
#include "blur/alpha_mode.h"
#include "blur/running_sum_pixels.h"
#include "blur/thread_share.h"
#include "blur/three_pass_pixels.h"
#include "lib/boxblur/boxblur.h"

namespace boxblur {
namespace {

// One buffer as the caller describes it, checked once.
struct Buffer {
  std::ptrdiff_t stride;
  std::uintptr_t first;  // the buffer's first and one past its last byte that a call touches
  std::uintptr_t end;
};

Buffer Describe(const std::uint8_t* pixels, std::ptrdiff_t stride, std::int32_t width,
                std::int32_t height, const char* name) {
  const std::ptrdiff_t rowBytes = std::ptrdiff_t{4} * width;
  if (pixels == nullptr) throw std::invalid_argument(std::string(name) + " is null");
  if (stride < rowBytes || stride > std::numeric_limits<std::int32_t>::max()) {
    throw std::invalid_argument(std::string(name) + " stride must be 4 x width to 2^31 - 1");
  }
  const auto first = reinterpret_cast<std::uintptr_t>(pixels);
  const auto span = static_cast<std::uintptr_t>(stride) * static_cast<std::uintptr_t>(height - 1) +
                    static_cast<std::uintptr_t>(rowBytes);
  return {stride, first, first + span};
}

Gdiplus::BitmapData Locked(std::uint8_t* pixels, std::ptrdiff_t stride, std::int32_t width,
                           std::int32_t height) {
  Gdiplus::BitmapData data;
  data.Width = static_cast<std::uint32_t>(width);
  data.Height = static_cast<std::uint32_t>(height);
  data.Stride = static_cast<std::int32_t>(stride);
  data.PixelFormat = Gdiplus::PixelFormat32bppARGB;
  data.Scan0 = pixels;
  return data;
}

// A checked call: false for an empty image, which has nothing to blur.
struct Call {
  bool blurs;
  bool inPlace;
};

Call Check(const std::uint8_t* in, std::ptrdiff_t inStride, const std::uint8_t* out,
           std::ptrdiff_t outStride, std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0) throw std::invalid_argument("width and height must be >= 0");
  if (width == 0 || height == 0) return {false, false};
  const Buffer source = Describe(in, inStride, width, height, "input");
  const Buffer target = Describe(out, outStride, width, height, "output");
  if (source.first == target.first && source.stride == target.stride) return {true, true};
  if (source.first < target.end && target.first < source.end) {
    throw std::invalid_argument("input and output overlap without being the same buffer");
  }
  return {true, false};
}

// Brings `in` to `out` for a blur in place there. Called once the filter's own working
// memory is had, so that running out of it leaves `out` as it was.
void CopyRows(const std::uint8_t* in, std::ptrdiff_t inStride, std::uint8_t* out,
              std::ptrdiff_t outStride, std::int32_t width, std::int32_t height) {
  const auto rowBytes = static_cast<std::size_t>(width) * 4;
  for (std::int32_t y = 0; y < height; ++y) {
    std::memcpy(out + outStride * y, in + inStride * y, rowBytes);
  }
}

int Threads(const Settings& settings, std::int32_t width, std::int32_t height) {
  // More threads than processors only add workers' buffers and thread stacks: a caller's
  // silly count must not make a large image's blur hold far more memory than the image.
  const int processors = system_threads::Processors();
  const int wanted = settings.threads > 0 ? std::min(settings.threads, processors) : processors;
  return blur::ThreadsWorthStarting(wanted, static_cast<std::uint32_t>(width),
                                    static_cast<std::uint32_t>(height));
}

blur::AlphaMode AlphaModeOf(const Settings& settings) {
  switch (settings.alpha) {
    case Alpha::kStraight:
      return blur::AlphaMode::kStraight;
    case Alpha::kWeighted:
      return blur::AlphaMode::kWeighted;
  }
  throw std::invalid_argument("unknown alpha mode");
}

}  // namespace

void RunningSum(const std::uint8_t* in, std::ptrdiff_t inStride, std::uint8_t* out,
                std::ptrdiff_t outStride, std::int32_t width, std::int32_t height,
                std::int32_t radius, std::int32_t iterations, const Settings& settings) {
  const blur::AlphaMode alpha = AlphaModeOf(settings);
  if (iterations > kMaxIterations) {
    throw std::invalid_argument("iterations must be at most " + std::to_string(kMaxIterations));
  }
  const Call call = Check(in, inStride, out, outStride, width, height);
  if (!call.blurs) return;
  if (!call.inPlace) CopyRows(in, inStride, out, outStride, width, height);
  blur::RunningSumBlurPixels(Locked(out, outStride, width, height), radius, iterations,
                             Threads(settings, width, height), alpha);
}

void ThreePass(const std::uint8_t* in, std::ptrdiff_t inStride, std::uint8_t* out,
               std::ptrdiff_t outStride, std::int32_t width, std::int32_t height,
               std::int32_t radius, const Settings& settings) {
  const blur::AlphaMode alpha = AlphaModeOf(settings);
  const Call call = Check(in, inStride, out, outStride, width, height);
  if (!call.blurs) return;
  // Checked above: a row is at most 2^31 - 1 bytes and there are fewer than 2^31 rows.
  const std::ptrdiff_t rowBytes = std::ptrdiff_t{4} * width;
  // Left uninitialised: every pass writes the scratch before it reads it. Weighted, the
  // kernel works in wide memory of its own and never touches a scratch.
  const bool scratchNeeded = radius > 0 && alpha == blur::AlphaMode::kStraight;
  const std::unique_ptr<std::uint8_t[]> scratch(
      scratchNeeded ? new std::uint8_t[static_cast<std::size_t>(rowBytes * height)] : nullptr);
  if (!call.inPlace) CopyRows(in, inStride, out, outStride, width, height);
  if (radius <= 0) return;
  const Gdiplus::BitmapData image = Locked(out, outStride, width, height);
  blur::ThreePassBoxBlurPixels(image,
                               scratch ? Locked(scratch.get(), rowBytes, width, height) : image,
                               radius, Threads(settings, width, height), alpha);
}

}  // namespace boxblur
