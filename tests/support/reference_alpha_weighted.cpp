/*
 * Computes slow reference blurs in which a pixel's colour counts in proportion to its alpha.
 * Weighted first takes colour times alpha into three integer planes, then blurs the planes and the
 * image separately, and last divides each plane by the blurred alpha. Each public function passes
 * it a pair of blurs with the same radii, so that numerator and divisor belong together.
 */
#include "tests/support/reference_alpha_weighted.h"

#include <algorithm>
#include <array>
#include <vector>

#include "tests/support/reference_blur.h"

namespace blur_test {
namespace {

// The three colour channels times alpha, one value per pixel, row by row.
using Premultiplied = std::array<std::vector<std::int64_t>, 3>;

// Every value of one line of `length` values, `step` apart from `first`, replaced by the
// truncated mean of the 2a + 1 positions around it, those past an end counting as the end
// value.
void MeanLine(std::vector<std::int64_t>& values, std::int64_t first, std::int64_t step,
              std::int64_t length, std::int64_t a) {
  // Works from a copy, since the results overwrite the values that later positions still need.
  std::vector<std::int64_t> line(static_cast<std::size_t>(length));
  for (std::int64_t i = 0; i < length; ++i) {
    line[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(first + i * step)];
  }
  for (std::int64_t i = 0; i < length; ++i) {
    const std::int64_t lo = std::max<std::int64_t>(0, i - a);
    const std::int64_t hi = std::min(length - 1, i + a);
    // Positions past an end are added as multiples of the end value. For 10, 20, 30 with a = 2 and
    // i = 0, two lie before the start: 2 * 10 + 60 = 80, and 80 / 5 = 16.
    std::int64_t sum = (lo - (i - a)) * line.front() + (i + a - hi) * line.back();
    for (std::int64_t k = lo; k <= hi; ++k) sum += line[static_cast<std::size_t>(k)];
    values[static_cast<std::size_t>(first + i * step)] = sum / (2 * a + 1);
  }
}

void MeanLines(Premultiplied& planes, const TestImage& image, std::int32_t a, bool rows) {
  const std::int64_t w = image.Width();
  const std::int64_t h = image.Height();
  for (std::vector<std::int64_t>& plane : planes) {
    for (std::int64_t line = 0; line < (rows ? h : w); ++line) {
      if (rows) {
        // A row is w neighbouring values; a column, below, is h values w apart.
        MeanLine(plane, line * w, 1, w, a);
      } else {
        MeanLine(plane, line, w, h, a);
      }
    }
  }
}

// Runs `boxes` on the colours times alpha and `straight` on alpha, then divides.
template <class Boxes, class Straight>
void Weighted(TestImage& image, const Boxes& boxes, const Straight& straight) {
  const std::int32_t w = image.Width();
  const std::int32_t h = image.Height();
  Premultiplied planes;
  for (std::int32_t c = 0; c < 3; ++c) {
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        planes[static_cast<std::size_t>(c)].push_back(std::int64_t{image.At(x, y, c)} *
                                                      image.At(x, y, 3));
      }
    }
  }
  boxes(planes);
  // This overwrites the image, so the planes must be filled before it. Only the alpha it leaves is
  // used; the colours are replaced below.
  straight(image);
  for (std::int32_t c = 0; c < 3; ++c) {
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        const std::int64_t alpha = image.At(x, y, 3);
        const std::int64_t p =
            planes[static_cast<std::size_t>(c)][static_cast<std::size_t>(std::int64_t{y} * w + x)];
        // Rounding alpha down can lift the quotient above 255. Colour 255 under alphas 2, 2, 1 has
        // the mean product 1275 / 3 = 425; divided by an alpha cut from 5/3 to 1, it needs the
        // cap.
        image.At(x, y, c) =
            static_cast<std::uint8_t>(alpha == 0 ? 0 : std::min<std::int64_t>(255, p / alpha));
      }
    }
  }
}

}  // namespace

void ReferenceWeightedRunningSum(TestImage& image, std::int32_t a, std::int32_t b) {
  // Returning early also keeps the colours of pixels with alpha 0, which Weighted would set to 0
  // even without any blur.
  if (a <= 0 || b <= 0) return;
  Weighted(
      image,
      [&](Premultiplied& planes) {
        // Each mean truncates, so the order of passes can change the result: here all row passes
        // come before the column passes.
        for (std::int32_t pass = 0; pass < b; ++pass) MeanLines(planes, image, a, true);
        for (std::int32_t pass = 0; pass < b; ++pass) MeanLines(planes, image, a, false);
      },
      [&](TestImage& alpha) { ReferenceRunningSum(alpha, a, b); });
}

void ReferenceWeightedThreePass(TestImage& image, std::int32_t r) {
  if (r <= 0) return;
  Weighted(
      image,
      [&](Premultiplied& planes) {
        // For r = 3 the radii are 2, 2, 3; for r = 1 only the pass of radius 1 remains. Rows and
        // columns alternate within each pass, unlike in the running sum above.
        for (const std::int64_t pass :
             {std::int64_t{r} - 1, std::int64_t{r} - 1, std::int64_t{r}}) {
          if (pass <= 0) continue;
          MeanLines(planes, image, static_cast<std::int32_t>(pass), true);
          MeanLines(planes, image, static_cast<std::int32_t>(pass), false);
        }
      },
      [&](TestImage& alpha) { ReferenceThreePass(alpha, r); });
}

}  // namespace blur_test
