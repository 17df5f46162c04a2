#pragma once
// A 32-bit ARGB pixel rectangle in plain memory, laid out as a lock hands it over, with slack
// at the end of every row that holds a sentinel byte the kernels must leave alone.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/imaging/gdiplus_types.h"

namespace blur_test {

class TestImage {
 public:
  static constexpr std::uint8_t kSentinel = 0xA5;

  TestImage(std::int32_t width, std::int32_t height, std::int32_t slackBytes = 0);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::int32_t Stride() const { return stride_; }

  std::uint8_t& At(std::int32_t x, std::int32_t y, std::int32_t channel);
  std::uint8_t At(std::int32_t x, std::int32_t y, std::int32_t channel) const;

  // The record a lock of this rectangle would fill in.
  Gdiplus::BitmapData Data();

  bool SlackIntact() const;

  // The image with rows and columns swapped, with the same slack.
  TestImage Transposed() const;

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::int32_t stride_;
  std::vector<std::uint8_t> bytes_;
};

// Random pixels. Some images use only 0 and 255 so that window totals reach their extremes.
TestImage RandomImage(std::int32_t width, std::int32_t height, std::int32_t slackBytes,
                      std::mt19937& random);

// "" when the pixels are equal; else the first differing (x, y, channel) and both bytes.
std::string FirstDifference(const TestImage& got, const TestImage& want);

}  // namespace blur_test
