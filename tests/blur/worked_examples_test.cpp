// The filters' worked examples, each run on a one-row image with the line in one channel and
// other constants in the rest (which must come through untouched), and again transposed as a
// one-column image.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "blur/box_blur_pass.h"
#include "blur/running_sum_pixels.h"
#include "blur/three_pass_pixels.h"
#include "tests/support/test_image.h"

namespace {

using blur_test::TestImage;

// RunKernel switches on this value, so a kernel added here also needs a case there.
enum class Kernel { RunningSum, BoxPass, ThreePass };

// One line of input and the bytes a kernel must turn it into. `line` and `expected` have the same
// length, since the test reads back one pixel for each input byte.
struct WorkedExample {
  const char* name;
  Kernel kernel;
  std::vector<std::uint8_t> line;
  // The box covers 2 * radius + 1 pixels, so radius 1 averages three. Zero must leave the line as
  // it is, and so must a negative radius in the running sum and the three passes.
  std::int32_t radius;
  std::int32_t iterations;  // RunningSum only
  std::vector<std::uint8_t> expected;
};

const std::vector<std::uint8_t> kTen{10, 20, 30, 40, 50};
const std::vector<std::uint8_t> kSpike{0, 0, 0, 0, 90, 0, 0, 0, 0};
// With radius 2 the three passes reach four pixels to each side of the spike, so the eight zeros
// on either side keep the edges out of the result. The expected bytes add up to 248 rather than
// 255, because fractions are dropped.
const std::vector<std::uint8_t> kBell{0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0};

// Pixels past an end take the end's value, and the quotient is cut: kTen at radius 1 starts with
// (10 + 10 + 20) / 3 = 13 and ends with (40 + 50 + 50) / 3 = 46. At radius 5 over {0, 0, 255}, the
// eleven-pixel box at the first pixel holds 255 four times, so 1020 / 11 gives 92. A second
// iteration starts from the cut bytes: (13 + 13 + 20) / 3 = 15.
const WorkedExample kExamples[] = {
    {"running sum: radius wider than the image",
     Kernel::RunningSum,
     {0, 0, 255},
     5,
     1,
     {92, 115, 139}},
    {"running sum: edges replicate", Kernel::RunningSum, kTen, 1, 1, {13, 20, 30, 40, 46}},
    {"running sum: truncates, never rounds", Kernel::RunningSum, {0, 0, 1}, 1, 1, {0, 0, 0}},
    {"running sum: a repeat blurs the previous result",
     Kernel::RunningSum,
     kTen,
     1,
     2,
     {15, 21, 30, 38, 44}},
    {"running sum: zero iterations change nothing", Kernel::RunningSum, kTen, 1, 0, kTen},
    {"running sum: zero radius is identity", Kernel::RunningSum, kTen, 0, 1, kTen},
    {"running sum: negative radius is identity", Kernel::RunningSum, kTen, -4, 1, kTen},
    {"box pass: a spike spreads over the box",
     Kernel::BoxPass,
     kSpike,
     1,
     1,
     {0, 0, 0, 30, 30, 30, 0, 0, 0}},
    {"box pass: edges replicate", Kernel::BoxPass, kTen, 1, 1, {13, 20, 30, 40, 46}},
    {"box pass: line exactly one box long", Kernel::BoxPass, kTen, 2, 1, {16, 22, 30, 38, 44}},
    {"box pass: zero radius is identity", Kernel::BoxPass, kTen, 0, 1, kTen},
    {"three passes: bell-shaped spread",
     Kernel::ThreePass,
     kBell,
     2,
     1,
     {0, 0, 0, 0, 5, 16, 33, 45, 50, 45, 33, 16, 5, 0, 0, 0, 0}},
    {"three passes: radius one is a single box",
     Kernel::ThreePass,
     kSpike,
     1,
     1,
     {0, 0, 0, 30, 30, 30, 0, 0, 0}},
    {"three passes: zero radius is identity", Kernel::ThreePass, kTen, 0, 1, kTen},
    {"three passes: negative radius is identity", Kernel::ThreePass, kTen, -1, 1, kTen},
};

// A constant channel averages to itself exactly, so any change in one of these means the kernel
// mixed channels. The entry of the active channel goes unused, as the line takes its place.
const std::uint8_t kOtherChannels[4] = {17, 99, 200, 3};

void RunKernel(const WorkedExample& example, TestImage& image) {
  Gdiplus::BitmapData data = image.Data();
  // The running sum works on the image alone; the other two kernels also need a second image of
  // the same size to work in.
  TestImage scratch(image.Width(), image.Height(), 5);
  switch (example.kernel) {
    case Kernel::RunningSum:
      blur::RunningSumBlurPixels(data, example.radius, example.iterations);
      break;
    case Kernel::BoxPass:
      blur::BoxBlurPass(data, scratch.Data(), image.Width(), image.Height(), example.radius);
      break;
    case Kernel::ThreePass:
      blur::ThreePassBoxBlurPixels(data, scratch.Data(), example.radius);
      break;
  }
}

TEST(WorkedExamples, GiveTheirBytesInEveryChannelAlongRowsAndColumns) {
  for (const WorkedExample& example : kExamples) {
    for (std::int32_t active = 0; active < 4; ++active) {
      for (const bool asColumn : {false, true}) {
        SCOPED_TRACE(testing::Message() << example.name << ", channel " << active
                                        << (asColumn ? ", as a column" : ", as a row"));
        const auto n = static_cast<std::int32_t>(example.line.size());
        TestImage row(n, 1, 3);
        for (std::int32_t x = 0; x < n; ++x) {
          for (std::int32_t c = 0; c < 4; ++c) {
            row.At(x, 0, c) =
                c == active ? example.line[static_cast<std::size_t>(x)] : kOtherChannels[c];
          }
        }
        // Transposing makes the image one pixel wide and n tall, so the same expected bytes now
        // test the blur down columns. The direction that is one pixel long must change nothing in
        // either case.
        TestImage image = asColumn ? row.Transposed() : row;
        RunKernel(example, image);

        std::vector<std::uint8_t> got;
        for (std::int32_t i = 0; i < n; ++i) {
          const std::int32_t x = asColumn ? 0 : i;
          const std::int32_t y = asColumn ? i : 0;
          got.push_back(image.At(x, y, active));
          for (std::int32_t c = 0; c < 4; ++c) {
            if (c != active) {
              // A changed constant ends the whole test at once, while a wrong blurred line below
              // is recorded and the remaining examples still run.
              ASSERT_EQ(image.At(x, y, c), kOtherChannels[c]) << "pixel " << i;
            }
          }
        }
        EXPECT_EQ(got, example.expected);
        EXPECT_TRUE(image.SlackIntact());
      }
    }
  }
}

}  // namespace
