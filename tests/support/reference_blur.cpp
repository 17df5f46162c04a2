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

// One box blur of radius a along every row, or along every column.
void BlurLines(TestImage& image, std::int32_t a, bool rows) {
  const std::int32_t lines = rows ? image.Height() : image.Width();
  const std::int32_t length = rows ? image.Width() : image.Height();
  const auto at = [&](std::int32_t line, std::int32_t i, std::int32_t c) -> std::uint8_t& {
    return rows ? image.At(i, line, c) : image.At(line, i, c);
  };
  std::vector<std::uint8_t> values(static_cast<std::size_t>(length));
  for (std::int32_t line = 0; line < lines; ++line) {
    for (std::int32_t c = 0; c < 4; ++c) {
      for (std::int32_t i = 0; i < length; ++i) {
        values[static_cast<std::size_t>(i)] = at(line, i, c);
      }
      const std::vector<std::uint8_t> blurred = BoxMeans(values, a);
      for (std::int32_t i = 0; i < length; ++i) {
        at(line, i, c) = blurred[static_cast<std::size_t>(i)];
      }
    }
  }
}

}  // namespace

void ReferenceRowPass(TestImage& image, std::int32_t a) { BlurLines(image, a, true); }

void ReferenceBoxPass(TestImage& image, std::int32_t a) {
  BlurLines(image, a, true);
  BlurLines(image, a, false);
}

void ReferenceRunningSum(TestImage& image, std::int32_t a, std::int32_t b) {
  if (a <= 0) return;
  for (std::int32_t pass = 0; pass < b; ++pass) ReferenceRowPass(image, a);
  for (std::int32_t pass = 0; pass < b; ++pass) BlurLines(image, a, false);
}

void ReferenceThreePass(TestImage& image, std::int32_t r) {
  // r - 1 is taken in 64 bits: at INT32_MIN it would overflow.
  const auto inner = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{r} - 1, 0));
  ReferenceBoxPass(image, inner);
  ReferenceBoxPass(image, inner);
  ReferenceBoxPass(image, std::max(r, 0));
}

}  // namespace blur_test
