/*
 * Prepares the window tests' surroundings and computes the pictures they compare. The expected
 * side decodes the image file afresh, blurs it if asked, copies the pixels out under a lock and
 * frames them in white; the actual side copies what an image control holds, and SamePixels sets
 * the two against each other. SetUp moves the process into the temporary folder and collects
 * reported errors, so it has to run before a window is opened, and TearDown undoes both.
 */
#include "tests/ui/window_fixture.h"

#include <QImage>
#include <random>
#include <sstream>

#include "app/classlib/extctrls.h"
#include "app/classlib/forms.h"
#include "app/image_files/decode_file.h"
#include "app/imaging/gp_image.h"
#include "app/imaging/scoped_lock.h"
#include "blur/box_blur.h"
#include "blur/running_sum_blur.h"

namespace window_test {

namespace {

constexpr int kInset = 15;
// The margin counts both sides together: 15 pixels before the content leave 5 after it, so a 41
// pixel wide image gives a frame 61 wide with the image in columns 15 to 55.
constexpr int kMargin = 20;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

Pixels PixelsOf(Gdiplus::TGPBitmap& bitmap) {
  Pixels pixels{static_cast<int>(bitmap.GetWidth()), static_cast<int>(bitmap.GetHeight()), {}};
  const Gdiplus::TScopedLock lock(&bitmap, Gdiplus::LockAccess::Read);
  // ADD_FAILURE marks the test failed but does not stop it, so an empty result is returned for the
  // caller to go on with.
  if (!lock.Held()) {
    ADD_FAILURE() << "cannot lock the expected bitmap";
    return {};
  }
  for (int y = 0; y < pixels.height; ++y) {
    // Each row's address is asked of the lock, so padding between rows never gets into the copy.
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(lock.Row(static_cast<std::uint32_t>(y)));
    pixels.argb.insert(pixels.argb.end(), row, row + pixels.width);
  }
  return pixels;
}

// Decodes `path` as the window does and hands the bitmap to `use`.
template <class Use>
Pixels WithDecoded(const std::filesystem::path& path, Use use) {
  const std::unique_ptr<Gdiplus::TGPBitmap> decoded = Gdiplus::DecodeFile(path.string());
  EXPECT_GT(decoded->GetWidth(), 0u) << "the test image does not decode";
  // The bitmap is destroyed on return, so `use` must hand back copied pixels and keep no reference
  // to it.
  return use(*decoded);
}

}  // namespace

test_support::Picture NoisePicture(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  test_support::Picture picture = test_support::Picture::Filled(width, height, 0);
  // The low 24 bits of a draw become the colour under full alpha: 0x12345678 gives 0xFF345678.
  for (std::uint32_t& colour : picture.pixels) colour = 0xFF000000 | (random() & 0xFFFFFF);
  return picture;
}

Pixels DecodedPixels(const std::filesystem::path& path) {
  return WithDecoded(path, [](Gdiplus::TGPBitmap& decoded) { return PixelsOf(decoded); });
}

Pixels RunningSumPixels(const std::filesystem::path& path, std::int32_t radius) {
  return WithDecoded(path, [radius](Gdiplus::TGPBitmap& decoded) {
    return PixelsOf(*blur::RunningSumBlur(decoded, radius, 1));
  });
}

Pixels BoxBlurPixels(const std::filesystem::path& path, std::int32_t radius) {
  return WithDecoded(path, [radius](Gdiplus::TGPBitmap& decoded) {
    return PixelsOf(*blur::BoxBlur(decoded, radius));
  });
}

Pixels Framed(const Pixels& content) {
  Pixels framed{content.width + kMargin, content.height + kMargin, {}};
  framed.argb.assign(static_cast<std::size_t>(framed.width) * framed.height, kWhite);
  for (int y = 0; y < content.height; ++y) {
    for (int x = 0; x < content.width; ++x) {
      // For content 41 wide, pixel (0, 0) lands at index 15 * 61 + 15 = 930.
      framed.argb[static_cast<std::size_t>(y + kInset) * framed.width + x + kInset] =
          content.argb[static_cast<std::size_t>(y) * content.width + x];
    }
  }
  return framed;
}

Pixels Shown(const vcl::TImage& image) {
  // The conversion guarantees 32-bit 0xAARRGGBB pixels without premultiplied alpha, whatever
  // format the picture uses, so rows can be read as integers.
  const QImage shown = image.Picture()->Pixels().convertToFormat(QImage::Format_ARGB32);
  Pixels pixels{shown.width(), shown.height(), {}};
  for (int y = 0; y < shown.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(shown.constScanLine(y));
    pixels.argb.insert(pixels.argb.end(), row, row + shown.width());
  }
  return pixels;
}

testing::AssertionResult SamePixels(const Pixels& actual, const Pixels& expected) {
  if (actual.width != expected.width || actual.height != expected.height) {
    return testing::AssertionFailure()
           << "size " << actual.width << " x " << actual.height << ", expected " << expected.width
           << " x " << expected.height;
  }
  for (std::size_t i = 0; i < actual.argb.size(); ++i) {
    if (actual.argb[i] != expected.argb[i]) {
      std::ostringstream message;
      // Pixels lie row after row, so index 930 at width 61 is (15, 15). std::hex comes after the
      // coordinates to keep those decimal.
      message << "pixel (" << i % actual.width << ", " << i / actual.width << ") is 0x" << std::hex
              << actual.argb[i] << ", expected 0x" << expected.argb[i];
      return testing::AssertionFailure() << message.str();
    }
  }
  return testing::AssertionSuccess();
}

void WindowTest::SetUp() {
  previousDirectory_ = std::filesystem::current_path();
  std::filesystem::current_path(folder_.Path());
  // The error box would wait for a click; the tests read the messages instead.
  vcl::Application->OnException = [this](vcl::TObject*, const std::exception& exception) {
    // The text is copied, as the exception need not outlive this call.
    errors_.emplace_back(exception.what());
  };
}

void WindowTest::TearDown() {
  // The handler captures this fixture, so it must be gone before the fixture is destroyed.
  vcl::Application->OnException = nullptr;
  // Leaves the temporary folder before folder_'s destructor removes it; otherwise the process
  // would be left in a deleted directory.
  std::filesystem::current_path(previousDirectory_);
}

void WindowTest::WriteImage(const test_support::Picture& picture) {
  WriteImageBytes(test_support::BuildBmp(picture, {}).bytes);
}

// An existing file is replaced, which lets a test change the image under an open window.
void WindowTest::WriteImageBytes(const std::vector<std::uint8_t>& bytes) {
  test_files::WriteFile(ImagePath(), bytes);
}

}  // namespace window_test
