#pragma once
// What the window tests share: a fresh working directory holding the window's image file,
// the errors the window reports, and the pictures it should show.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"
#include "tests/support/bmp_builder.h"
#include "ui/Unit1.h"

namespace vcl {
class TImage;
}

namespace window_test {

// Pixels as 0xAARRGGBB, rows top to bottom.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

// A picture of `width` x `height` opaque pixels of no pattern, the same for the same seed.
test_support::Picture NoisePicture(int width, int height, unsigned seed);

// What the pictures should hold for the image file `path`: the image decoded, and its two
// blurs as the window's filter choice makes them.
Pixels DecodedPixels(const std::filesystem::path& path);
Pixels RunningSumPixels(const std::filesystem::path& path, std::int32_t radius);
Pixels BoxBlurPixels(const std::filesystem::path& path, std::int32_t radius);

// `content` inset 15 pixels from the left and top of a white picture 20 pixels larger.
Pixels Framed(const Pixels& content);
// What `image` shows now; 0 x 0 when its picture is empty.
Pixels Shown(const vcl::TImage& image);

// Equal sizes and pixels; otherwise says where the first difference lies.
testing::AssertionResult SamePixels(const Pixels& actual, const Pixels& expected);

class WindowTest : public testing::Test {
 protected:
  static constexpr char kImageFileName[] = "PenguinsB.bmp";

  void SetUp() override;
  void TearDown() override;

  // Writes `picture` as a 24-bit BMP file under the window's file name.
  void WriteImage(const test_support::Picture& picture);
  void WriteImageBytes(const std::vector<std::uint8_t>& bytes);
  std::filesystem::path ImagePath() const { return folder_ / kImageFileName; }

  // Makes the window as the program does; its creation runs the first action.
  std::unique_ptr<TForm1> OpenWindow() { return std::make_unique<TForm1>(); }

  // The message of every exception the window's handlers let out, in order.
  std::vector<std::string> errors_;

 private:
  test_files::TemporaryFolder folder_;
  std::filesystem::path previousDirectory_;
};

}  // namespace window_test
