/*
 * Builds, fills and compares the pixel rectangles that blurs are run on. One byte vector holds the
 * rows, stride_ bytes apart, and At turns a position and channel into an offset in it; filling,
 * transposing and comparing go through At. Data hands out the same bytes, so what is written
 * through its record shows up in later calls of At and SlackIntact.
 */
#include "tests/support/test_image.h"

#include <cstddef>
#include <sstream>

namespace blur_test {

// The whole buffer starts as the sentinel and then only the pixels are zeroed, which leaves it
// standing in the slack. With width 3 and slackBytes 5 the stride is 17, and bytes 12 to 16 of
// each row stay 0xA5.
TestImage::TestImage(std::int32_t width, std::int32_t height, std::int32_t slackBytes)
    : width_(width),
      height_(height),
      stride_(width * 4 + slackBytes),
      bytes_(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height), kSentinel) {
  for (std::int32_t y = 0; y < height_; ++y) {
    for (std::int32_t x = 0; x < width_; ++x) {
      for (std::int32_t c = 0; c < 4; ++c) At(x, y, c) = 0;
    }
  }
}

std::uint8_t& TestImage::At(std::int32_t x, std::int32_t y, std::int32_t channel) {
  return bytes_[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_) +
                static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(channel)];
}

std::uint8_t TestImage::At(std::int32_t x, std::int32_t y, std::int32_t channel) const {
  return const_cast<TestImage*>(this)->At(x, y, channel);
}

// Scan0 points into bytes_, so the record is usable only while this image lives.
Gdiplus::BitmapData TestImage::Data() {
  Gdiplus::BitmapData data;
  data.Width = static_cast<std::uint32_t>(width_);
  data.Height = static_cast<std::uint32_t>(height_);
  data.Stride = stride_;
  data.PixelFormat = Gdiplus::PixelFormat32bppARGB;
  data.Scan0 = bytes_.data();
  return data;
}

bool TestImage::SlackIntact() const {
  for (std::int32_t y = 0; y < height_; ++y) {
    for (std::int32_t i = width_ * 4; i < stride_; ++i) {
      if (bytes_[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_) +
                 static_cast<std::size_t>(i)] != kSentinel) {
        return false;
      }
    }
  }
  return true;
}

TestImage TestImage::Transposed() const {
  TestImage result(height_, width_, stride_ - width_ * 4);
  for (std::int32_t y = 0; y < height_; ++y) {
    for (std::int32_t x = 0; x < width_; ++x) {
      for (std::int32_t c = 0; c < 4; ++c) result.At(y, x, c) = At(x, y, c);
    }
  }
  return result;
}

TestImage RandomImage(std::int32_t width, std::int32_t height, std::int32_t slackBytes,
                      std::mt19937& random) {
  TestImage image(width, height, slackBytes);
  const bool extremesOnly = std::bernoulli_distribution(0.25)(random);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      for (std::int32_t c = 0; c < 4; ++c) {
        const int value = byte(random);
        // In an extremes-only image the lowest bit decides: a draw of 7 gives 255, a draw of 8
        // gives 0.
        image.At(x, y, c) = static_cast<std::uint8_t>(extremesOnly ? (value & 1) * 255 : value);
      }
    }
  }
  return image;
}

std::string FirstDifference(const TestImage& got, const TestImage& want) {
  std::ostringstream out;
  // Sizes come first because At checks no bounds; the slack takes no part in the comparison.
  if (got.Width() != want.Width() || got.Height() != want.Height()) {
    out << "size " << got.Width() << "x" << got.Height() << ", want " << want.Width() << "x"
        << want.Height();
    return out.str();
  }
  for (std::int32_t y = 0; y < want.Height(); ++y) {
    for (std::int32_t x = 0; x < want.Width(); ++x) {
      for (std::int32_t c = 0; c < 4; ++c) {
        if (got.At(x, y, c) != want.At(x, y, c)) {
          // int{} makes the bytes print as numbers, not as characters.
          out << "first difference at (x " << x << ", y " << y << ", channel " << c << "): got "
              << int{got.At(x, y, c)} << ", want " << int{want.At(x, y, c)};
          return out.str();
        }
      }
    }
  }
  return {};
}

}  // namespace blur_test
