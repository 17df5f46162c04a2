#include "app/codecs/png_row_filter.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace Gdiplus {
namespace {

enum FilterType : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

constexpr std::size_t kBpp = kRgbaBytesPerPixel;

// What each filter predicts a byte from: the bytes to its left, above it and above-left.
// Lambdas, each of its own type, so that every use is inlined.
constexpr auto kPredictNone = [](int, int, int) { return 0; };
constexpr auto kPredictSub = [](int left, int, int) { return left; };
constexpr auto kPredictUp = [](int, int up, int) { return up; };
constexpr auto kPredictAverage = [](int left, int up, int) { return (left + up) / 2; };
constexpr auto kPredictPaeth = [](int left, int up, int upLeft) {
  const int toLeft = std::abs(up - upLeft);
  const int toUp = std::abs(left - upLeft);
  const int toUpLeft = std::abs(left + up - 2 * upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return left;
  return toUp <= toUpLeft ? up : upLeft;
};

// Calls each(i, left, up, upLeft) for every byte i of the row with the bytes the filters
// predict it from. The first pixel has nothing to its left: the filters read zeros there.
template <typename Each>
void ForEachByte(const std::uint8_t* row, const std::uint8_t* above, std::size_t size, Each each) {
  for (std::size_t i = 0; i < kBpp; ++i) each(i, 0, above[i], 0);
  for (std::size_t i = kBpp; i < size; ++i) each(i, row[i - kBpp], above[i], above[i - kBpp]);
}

// How far a filtered byte, read as signed, is from zero.
std::uint8_t Magnitude(int filtered) {
  const auto byte = static_cast<std::uint8_t>(filtered);
  return std::min(byte, static_cast<std::uint8_t>(-byte));
}

FilterType BestFilter(const std::uint8_t* row, const std::uint8_t* above, std::size_t size) {
  // Below 2^32: a row holds at most 4 million bytes, each at most 128 from zero. Five plain
  // sums, not an array: the loop runs about twice as fast.
  std::uint32_t none = 0, sub = 0, up = 0, average = 0, paeth = 0;
  ForEachByte(row, above, size, [&](std::size_t i, int left, int upper, int upLeft) {
    none += Magnitude(row[i] - kPredictNone(left, upper, upLeft));
    sub += Magnitude(row[i] - kPredictSub(left, upper, upLeft));
    up += Magnitude(row[i] - kPredictUp(left, upper, upLeft));
    average += Magnitude(row[i] - kPredictAverage(left, upper, upLeft));
    paeth += Magnitude(row[i] - kPredictPaeth(left, upper, upLeft));
  });
  const std::array<std::uint32_t, 5> sums = {none, sub, up, average, paeth};
  FilterType best = kNone;
  for (const FilterType type : {kSub, kUp, kAverage, kPaeth}) {
    if (sums[type] < sums[best]) best = type;
  }
  return best;
}

template <typename Predict>
void WriteFiltered(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                   std::uint8_t* out, Predict predict) {
  ForEachByte(row, above, size, [&](std::size_t i, int left, int up, int upLeft) {
    out[i] = static_cast<std::uint8_t>(row[i] - predict(left, up, upLeft));
  });
}

}  // namespace

void ToRgbaRow(const std::uint8_t* pixels, PixelFormat format, std::int32_t width,
               std::uint8_t* rgba) {
  const std::size_t step = format == PixelFormat24bppRGB ? 3 : 4;
  const bool hasAlpha = format == PixelFormat32bppARGB;
  for (std::int32_t x = 0; x < width; ++x, pixels += step, rgba += kBpp) {
    rgba[0] = pixels[2];
    rgba[1] = pixels[1];
    rgba[2] = pixels[0];
    rgba[3] = hasAlpha ? pixels[3] : 0xFF;  // a 32bppRGB fourth byte is not alpha
  }
}

void FilterRgbaRow(std::span<const std::uint8_t> above, std::span<const std::uint8_t> row,
                   std::uint8_t* out) {
  const std::size_t size = row.size();
  const FilterType type = BestFilter(row.data(), above.data(), size);
  out[0] = type;
  std::uint8_t* const filtered = out + 1;
  const std::uint8_t* const bytes = row.data();
  switch (type) {
    case kNone:
      WriteFiltered(bytes, above.data(), size, filtered, kPredictNone);
      break;
    case kSub:
      WriteFiltered(bytes, above.data(), size, filtered, kPredictSub);
      break;
    case kUp:
      WriteFiltered(bytes, above.data(), size, filtered, kPredictUp);
      break;
    case kAverage:
      WriteFiltered(bytes, above.data(), size, filtered, kPredictAverage);
      break;
    case kPaeth:
      WriteFiltered(bytes, above.data(), size, filtered, kPredictPaeth);
      break;
  }
}

}  // namespace Gdiplus
