#include "tests/support/reference_blur.h"

#include <algorithm>
#include <vector>

namespace blur_test {
namespace {

// out(i) = (left copies x in[0] + sum of in[lo..hi] + right copies x in[n - 1]) / (2a + 1),
// where lo..hi is the window clipped to the line and the copies are the positions it loses.
std::vector<std::uint8_t> BoxMeans(const std::vector<std::uint8_t>& in, std::int64_t a) {
  const auto n = static_cast<std::int64_t>(in.size());
  std::vector<std::uint8_t> out(in.size());
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t lo = std::max<std::int64_t>(0, i - a);
    const std::int64_t hi = std::min(n - 1, i + a);
    const std::int64_t leftCopies = std::max<std::int64_t>(0, a - i);
    const std::int64_t rightCopies = std::max<std::int64_t>(0, i + a - (n - 1));
    std::int64_t sum = leftCopies * in.front() + rightCopies * in.back();
    for (std::int64_t k = lo; k <= hi; ++k) sum += in[static_cast<std::size_t>(k)];
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sum / (2 * a + 1));
  }
  return out;
}

}  // namespace

void ReferenceRowPass(TestImage& image, std::int32_t a) {
  std::vector<std::uint8_t> line(static_cast<std::size_t>(image.Width()));
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    for (std::int32_t c = 0; c < 4; ++c) {
      for (std::int32_t x = 0; x < image.Width(); ++x)
        line[static_cast<std::size_t>(x)] = image.At(x, y, c);
      const std::vector<std::uint8_t> blurred = BoxMeans(line, a);
      for (std::int32_t x = 0; x < image.Width(); ++x)
        image.At(x, y, c) = blurred[static_cast<std::size_t>(x)];
    }
  }
}

namespace {

void BlurColumns(TestImage& image, std::int32_t a) {
  std::vector<std::uint8_t> line(static_cast<std::size_t>(image.Height()));
  for (std::int32_t x = 0; x < image.Width(); ++x) {
    for (std::int32_t c = 0; c < 4; ++c) {
      for (std::int32_t y = 0; y < image.Height(); ++y)
        line[static_cast<std::size_t>(y)] = image.At(x, y, c);
      const std::vector<std::uint8_t> blurred = BoxMeans(line, a);
      for (std::int32_t y = 0; y < image.Height(); ++y)
        image.At(x, y, c) = blurred[static_cast<std::size_t>(y)];
    }
  }
}

}  // namespace

void ReferenceBoxPass(TestImage& image, std::int32_t a) {
  ReferenceRowPass(image, a);
  BlurColumns(image, a);
}

void ReferenceRunningSum(TestImage& image, std::int32_t a, std::int32_t b) {
  if (a <= 0) return;
  for (std::int32_t pass = 0; pass < b; ++pass) ReferenceRowPass(image, a);
  for (std::int32_t pass = 0; pass < b; ++pass) BlurColumns(image, a);
}

void ReferenceThreePass(TestImage& image, std::int32_t r) {
  // r - 1 is taken in 64 bits: at INT32_MIN it would overflow.
  const auto inner = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{r} - 1, 0));
  ReferenceBoxPass(image, inner);
  ReferenceBoxPass(image, inner);
  ReferenceBoxPass(image, std::max(r, 0));
}

}  // namespace blur_test
