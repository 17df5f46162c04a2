// The radii at the ends of the 32-bit range, and just around zero, through both filters,
// the command-line tool and the window's spin edit (typed and stepped). Each result must be
// the exact clamped-window mean of the reference.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "app/classlib/spin.h"
#include "app/classlib/stdctrls.h"
#include "app/image_files/decode_file.h"
#include "blur/box_blur.h"
#include "blur/running_sum_blur.h"
#include "tests/reliability/hostile_files.h"
#include "tests/reliability/subprocess.h"
#include "tests/reliability/window_harness.h"
#include "tests/support/bitmap_images.h"
#include "tests/support/reference_blur.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/test_image.h"

namespace reliability {
namespace {

using blur_test::FirstDifference;
using blur_test::TestImage;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
// Negating kMin overflows 32 bits, and a window of 2 * kMax + 1 pixels does not fit in them
// either, so the two ends catch radius arithmetic done in too narrow a type. The middle three
// straddle the change of sign.
constexpr std::int32_t kRadii[] = {kMin, -1, 0, 1, kMax};

enum class Filter { RunningSum, ThreePass };

// Takes the image by value and blurs that copy in place, so the caller's pixels stay usable for
// the next radius. The three-pass reference has no iteration count: `iterations` is ignored for
// it, and passing 1 or 2 gives the same bytes.
TestImage Reference(TestImage image, Filter filter, std::int32_t radius, std::int32_t iterations) {
  if (filter == Filter::RunningSum) {
    blur_test::ReferenceRunningSum(image, radius, iterations);
  } else {
    blur_test::ReferenceThreePass(image, radius);
  }
  return image;
}

TEST(RadiusExtremes, BothFiltersGiveTheReferenceBytesOnEveryShapeAndThreadCount) {
  struct Shape {
    std::int32_t width, height;
  };
  // A single pixel, a single column and a single row leave one or both directions without
  // neighbours, and 1 x 1 and 7 x 1 also have fewer rows than the four threads asked for below.
  const Shape shapes[] = {{1, 1}, {1, 7}, {7, 1}, {13, 9}};
  std::mt19937 random(11);
  for (const Shape shape : shapes) {
    const TestImage pixels = blur_test::RandomImage(shape.width, shape.height, 0, random);
    const auto source = blur_test::ToBitmap(pixels, Gdiplus::PixelFormat32bppARGB);
    ASSERT_NE(source, nullptr);
    for (const std::int32_t radius : kRadii) {
      // The reference knows nothing of threads, so both counts are held to the same bytes:
      // splitting the work must not change a single one.
      for (const int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << ", radius "
                                        << radius << ", " << threads << " threads");
        for (const std::int32_t iterations : {1, 3}) {
          const auto blurred = blur::RunningSumBlur(*source, radius, iterations, threads);
          EXPECT_EQ(FirstDifference(blur_test::ReadAsArgb(*blurred),
                                    Reference(pixels, Filter::RunningSum, radius, iterations)),
                    "")
              << "running sum, " << iterations << " iterations";
        }
        // Outside the iteration loop because BoxBlur takes no iteration count; the 1 handed to
        // Reference is only a filler.
        const auto boxBlurred = blur::BoxBlur(*source, radius, threads);
        EXPECT_EQ(FirstDifference(blur_test::ReadAsArgb(*boxBlurred),
                                  Reference(pixels, Filter::ThreePass, radius, 1)),
                  "")
            << "three-pass";
      }
    }
  }
}

// The pixels of the decoded file, as the filters see them.
TestImage DecodedPixels(const std::filesystem::path& file) {
  return blur_test::ReadAsArgb(*Gdiplus::DecodeFile(file.string()));
}

// The raw B, G, R, A bytes the tool writes, as an image of the given size.
TestImage FromBgra(const std::vector<std::uint8_t>& bytes, std::int32_t width,
                   std::int32_t height) {
  TestImage image(width, height);
  // A wrong byte count yields an empty image instead of reading past the end of `bytes`. The
  // caller has asserted a width above 0, so the empty image cannot have the size of the reference.
  if (bytes.size() != std::size_t{4} * static_cast<std::size_t>(width * height))
    return TestImage(0, 0);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      for (std::int32_t c = 0; c < 4; ++c) {
        // Rows follow each other without padding. In an image 5 wide, channel 3 of the pixel at x
        // = 2, y = 1 is byte (1 * 5 + 2) * 4 + 3 = 31.
        image.At(x, y, c) = bytes[static_cast<std::size_t>((y * width + x) * 4 + c)];
      }
    }
  }
  return image;
}

TEST(RadiusExtremes, TheToolGivesTheReferenceBytesAndRefusesRadiiPastThirtyTwoBits) {
  test_files::TemporaryFolder folder;
  const std::filesystem::path input = folder / "in.bmp";
  test_files::WriteFile(input, GoodBmp());
  const TestImage pixels = DecodedPixels(input);
  ASSERT_GT(pixels.Width(), 0);
  const std::filesystem::path output = folder / "out.bgra";

  for (const std::int32_t radius : kRadii) {
    for (const auto& [filter, name] : {std::pair{Filter::RunningSum, "running-sum"},
                                       std::pair{Filter::ThreePass, "three-pass"}}) {
      SCOPED_TRACE(testing::Message() << name << ", radius " << radius);
      // Every run writes to the same output path, so the exit status has to be asserted before the
      // file is read: after a failed run it could still hold the previous radius's pixels. The
      // iteration count goes to both filters, though the three-pass reference does not depend on
      // it.
      const ProcessResult result =
          RunProcess(BOXBLUR_PROGRAM, {"--filter", name, "--radius", std::to_string(radius),
                                       "--iterations", "2", input.string(), output.string()});
      ASSERT_EQ(result.exitStatus, 0) << result.standardError;
      EXPECT_EQ(
          FirstDifference(FromBgra(test_files::ReadFile(output), pixels.Width(), pixels.Height()),
                          Reference(pixels, filter, radius, 2)),
          "");
    }
  }
  // One above kMax, one below kMin, and a number too large even for 64 bits. The expected status
  // is 1, unlike the 2 that the hostile file test expects for an input file that is refused.
  for (const std::string radius : {"2147483648", "-2147483649", "99999999999999999999"}) {
    const ProcessResult result =
        RunProcess(BOXBLUR_PROGRAM, {"--radius", radius, input.string(), output.string()});
    EXPECT_EQ(result.exitStatus, 1) << radius << ": " << result.standardError;
  }
}

// The right picture's image area (inset 15 from the top-left corner) against the reference
// blur of the left picture's file, for an opaque image, which draws unchanged onto white.
class SpinEditRadius : public testing::Test {
 protected:
  SpinEditRadius() : window_(GoodBmp()), pixels_(DecodedPixels(window_.ImagePath())) {}

  // Expects one running-sum iteration, so it holds only while a test changes nothing in the window
  // but the radius. The reference is computed from the decoded file each time, not from the
  // picture shown before.
  void ExpectRightPictureBlurredWith(std::int32_t radius) {
    SCOPED_TRACE(testing::Message() << "radius " << radius);
    const TestImage want = Reference(pixels_, Filter::RunningSum, radius, 1);
    const QImage shown = window_.Shown().right;
    // The picture is 20 wider than the image: 15 before it and 5 after. The largest column read
    // below is 15 + width - 1, which stays inside.
    ASSERT_EQ(shown.width(), pixels_.Width() + 20);
    for (std::int32_t y = 0; y < want.Height(); ++y) {
      for (std::int32_t x = 0; x < want.Width(); ++x) {
        const QRgb got = shown.pixel(15 + x, 15 + y);
        ASSERT_EQ(qBlue(got), want.At(x, y, 0)) << "at " << x << ", " << y;
        ASSERT_EQ(qGreen(got), want.At(x, y, 1)) << "at " << x << ", " << y;
        ASSERT_EQ(qRed(got), want.At(x, y, 2)) << "at " << x << ", " << y;
      }
    }
  }

  void Type(const QString& text) { QTest::keyClicks(window_.Form().SpinEdit1->Editor(), text); }
  // The keys arrive one by one, so the field passes through each prefix on the way: 2, 21, 214 and
  // so on for 2147483647. Only the state after the last key is checked by the tests.
  void Retype(const QString& text) {
    window_.Form().SpinEdit1->Editor()->clear();
    Type(text);
  }
  // The whole text in one edit, as a paste does: typed, a "-" and a digit would already
  // reset the field to 0.
  void Paste(const QString& text) {
    // Inserting over a selection replaces it, so the field never shows an empty or partial text in
    // between.
    window_.Form().SpinEdit1->Editor()->selectAll();
    window_.Form().SpinEdit1->Editor()->insert(text);
  }
  QString Text() { return window_.Form().SpinEdit1->Text(); }

  // Must stay declared before pixels_, whose initialiser decodes the file at window_.ImagePath();
  // members are initialised in order of declaration.
  WindowHarness window_;
  TestImage pixels_;
};

TEST_F(SpinEditRadius, TypedAndPastedExtremesBlurExactlyAndNegativeOnesFallBackToZero) {
  Retype("2147483647");
  EXPECT_EQ(Text(), "2147483647");
  ExpectRightPictureBlurredWith(kMax);

  Paste("-2147483648");
  EXPECT_EQ(Text(), "0");
  ExpectRightPictureBlurredWith(0);

  // Past the 32-bit range the text is no integer and reads as 0.
  Retype("21474836470");
  // One key earlier the field read 2147483647, so the last digit has to bring the radius from kMax
  // down to 0.
  ExpectRightPictureBlurredWith(0);
  Retype("-1");
  EXPECT_EQ(Text(), "0");
  ExpectRightPictureBlurredWith(0);
  EXPECT_TRUE(window_.Errors().empty());
}

TEST_F(SpinEditRadius, SteppingPastBothEndsStaysInRange) {
  // Starts one below the top, so the Up key reaches kMax by a real step and the button then has to
  // stay there. A wrapped addition would show -2147483648 instead.
  Retype("2147483646");
  QTest::keyClick(window_.Form().SpinEdit1->Editor(), Qt::Key_Up);
  EXPECT_EQ(Text(), "2147483647");
  QTest::mouseClick(window_.Form().SpinEdit1->UpButton(), Qt::LeftButton);
  EXPECT_EQ(Text(), "2147483647");
  ExpectRightPictureBlurredWith(kMax);

  // The lower end is 0, not kMin: one step gets there from 1, then the button and the key each try
  // to go below it.
  Retype("1");
  QTest::keyClick(window_.Form().SpinEdit1->Editor(), Qt::Key_Down);
  EXPECT_EQ(Text(), "0");
  QTest::mouseClick(window_.Form().SpinEdit1->DownButton(), Qt::LeftButton);
  EXPECT_EQ(Text(), "0");
  QTest::keyClick(window_.Form().SpinEdit1->Editor(), Qt::Key_Down);
  EXPECT_EQ(Text(), "0");
  ExpectRightPictureBlurredWith(0);
  EXPECT_TRUE(window_.Errors().empty());
}

}  // namespace
}  // namespace reliability
