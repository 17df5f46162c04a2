// The fast kernels against the blurs written from their definition, over a fixed-seed sweep
// of random images of every size class: single pixels, single rows and columns, lines
// shorter than the box, rows longer than the chunks they are slid in, and rows with slack
// whose sentinel bytes must survive.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/imaging/streaming_copy.h"
#include "blur/box_blur_pass.h"
#include "blur/running_sum_pixels.h"
#include "blur/three_pass_pixels.h"
#include "tests/support/reference_blur.h"
#include "tests/support/sweep_constants.h"
#include "tests/support/test_image.h"

namespace {

using blur_test::FirstDifference;
using blur_test::RandomImage;
using blur_test::TestImage;

using blur_test::kLargestRadius;
using blur_test::kSeed;

struct Shape {
  std::int32_t w;
  std::int32_t h;
};

std::vector<Shape> SweepShapes(std::mt19937& random) {
  std::vector<Shape> shapes = {{1, 1}, {1, 7},  {7, 1},   {1, 40},  {40, 1},  {2, 2},
                               {5, 5}, {3, 17}, {40, 40}, {257, 3}, {520, 1}, {3, 300}};
  std::uniform_int_distribution<std::int32_t> side(1, 40);
  for (int i = 0; i < 8; ++i) shapes.push_back({side(random), side(random)});
  return shapes;
}

// Every small radius, radii around the image's size, and radii on both sides of each change
// in the way of dividing by the box: 16-bit totals up to 127, from 128 columns walked by
// quotient and remainder in 16 bits up to 16,256 while rows divide in single precision up to
// 2047, 32-bit integers up to 4,194,303, and beyond, where the box no longer fits 32 bits
// signed.
std::vector<std::int32_t> SweepRadii(Shape shape) {
  const std::int32_t longest = std::max(shape.w, shape.h);
  std::vector<std::int32_t> radii;
  for (std::int32_t r = 0; r <= std::min(longest + 2, 12); ++r) radii.push_back(r);
  for (const std::int32_t r :
       {longest - 1, longest, longest + 1, 2 * longest, 127, 128, 1000, 2047, 2048, 16'256, 16'257,
        4'194'303, 4'194'304, 2'000'000'000, kLargestRadius}) {
    if (r > 12) radii.push_back(r);
  }
  return radii;
}

struct Case {
  TestImage input;
  std::int32_t radius;
};

// Calls `check` for every image and radius of the sweep, with a trace naming the case.
template <class Check>
void ForEachSweepCase(Check&& check) {
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<std::int32_t> slack(0, 9);
  for (const Shape shape : SweepShapes(random)) {
    for (const std::int32_t radius : SweepRadii(shape)) {
      const Case sweepCase{RandomImage(shape.w, shape.h, slack(random), random), radius};
      SCOPED_TRACE(testing::Message()
                   << "seed " << kSeed << ", " << shape.w << "x" << shape.h << ", stride "
                   << sweepCase.input.Stride() << ", radius " << radius);
      check(sweepCase);
    }
  }
}

TEST(RunningSumKernel, MatchesTheReferenceForEverySizeRadiusAndIterationCount) {
  ForEachSweepCase([](const Case& sweepCase) {
    // Three: the row passes of a row alternate between two buffers, and every odd count
    // above one goes through both. A team makes them band by band as one thread does.
    for (const std::int32_t iterations : {0, 1, 2, 3}) {
      TestImage want = sweepCase.input;
      blur_test::ReferenceRunningSum(want, sweepCase.radius, iterations);
      for (const int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message()
                     << "iterations " << iterations << ", " << threads << " threads");
        TestImage got = sweepCase.input;
        blur::RunningSumBlurPixels(got.Data(), sweepCase.radius, iterations, threads);
        ASSERT_EQ(FirstDifference(got, want), "");
        ASSERT_TRUE(got.SlackIntact());
      }
    }
  });
}

// Images taller than the rows a window spans (300 rows at radii up to 128, 40 at up to 11)
// slide down a ring of scratch rows on one thread, which must give the same bytes. A team
// cuts them into bands that run the same, each with a ring of its thread's own and its edge
// rows kept aside in the scratch: bands of one step of rows and of several, as high as two
// windows, teams that fill the scratch's rows to the last, and those that do not fit in it.
// One test for each count of threads, which a run can share out among its shards.
class BoxPassKernel : public ::testing::TestWithParam<int> {};

TEST_P(BoxPassKernel, MatchesTheReferenceWithScratchOfItsOwnStride) {
  const int threads = GetParam();
  ForEachSweepCase([threads](const Case& sweepCase) {
    TestImage want = sweepCase.input;
    blur_test::ReferenceBoxPass(want, sweepCase.radius);
    TestImage got = sweepCase.input;
    // The scratch gets a stride of its own, to show that each buffer is addressed with its
    // own, and noise, which must not leak into the result.
    std::mt19937 scratchNoise(1);
    TestImage scratch = RandomImage(got.Width(), got.Height(), 11, scratchNoise);
    blur::BoxBlurPass(got.Data(), scratch.Data(), got.Width(), got.Height(), sweepCase.radius,
                      threads);
    ASSERT_EQ(FirstDifference(got, want), "");
    ASSERT_TRUE(got.SlackIntact());
    ASSERT_TRUE(scratch.SlackIntact());
    if (threads > 1) return;

    TestImage runningSum = sweepCase.input;
    blur::RunningSumBlurPixels(runningSum.Data(), sweepCase.radius, 1);
    ASSERT_EQ(FirstDifference(got, runningSum), "") << "against the running sum with one iteration";
  });
}

INSTANTIATE_TEST_SUITE_P(Threads, BoxPassKernel, ::testing::Values(1, 2, 3, 15),
                         [](const ::testing::TestParamInfo<int>& count) {
                           return std::to_string(count.param) + "Threads";
                         });

TEST(ThreePassKernel, MatchesTheReference) {
  ForEachSweepCase([](const Case& sweepCase) {
    TestImage got = sweepCase.input;
    TestImage scratch(got.Width(), got.Height(), 3);
    blur::ThreePassBoxBlurPixels(got.Data(), scratch.Data(), sweepCase.radius);
    TestImage want = sweepCase.input;
    blur_test::ReferenceThreePass(want, sweepCase.radius);
    ASSERT_EQ(FirstDifference(got, want), "");
    ASSERT_TRUE(got.SlackIntact());
    ASSERT_TRUE(scratch.SlackIntact());
  });
}

// Windows whose steps are as large as they get, where a walked remainder goes furthest: flat
// images, rows alternating 0 and 255 (steps of 255 up and down, tall enough for windows
// inside the image and, on four threads, for bands of rows started below row 0), rows with
// long runs of such steps each way, and single columns built so that the window's first step takes
// a remainder from d - 1 by 255 up (channel 0) or from 0 by 255 down (channel 1), the ends of its
// 16 bits.
TestImage FlatImage(std::int32_t w, std::int32_t h, std::uint8_t value) {
  TestImage image(w, h, 3);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      for (std::int32_t c = 0; c < 4; ++c) image.At(x, y, c) = value;
    }
  }
  return image;
}

TestImage AlternatingRows(std::int32_t w, std::int32_t h) {
  TestImage image = FlatImage(w, h, 0);
  for (std::int32_t y = 0; y < h; y += 2) {
    for (std::int32_t x = 0; x < w; ++x) {
      for (std::int32_t c = 0; c < 4; ++c) image.At(x, y, c) = 255;
    }
  }
  return image;
}

// Rows of 0, then 255, then 0 in thirds: a third at least as long as the box takes whole
// runs of steps of 255 up and then down along the row.
TestImage EdgesAlongRows(std::int32_t w, std::int32_t h) {
  TestImage image = FlatImage(w, h, 0);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = w / 3; x < 2 * w / 3; ++x) {
      for (std::int32_t c = 0; c < 4; ++c) image.At(x, y, c) = 255;
    }
  }
  return image;
}

// A column of h rows (h <= radius + 1, so that every window spans it) whose inner rows sum to
// `inner`, spread in bytes of 255 from row 1 on.
void SetColumn(TestImage& image, std::int32_t c, std::uint8_t first, std::uint8_t last,
               std::int64_t inner) {
  const std::int32_t h = image.Height();
  for (std::int32_t y = 0; y < h; ++y) image.At(0, y, c) = 0;
  image.At(0, 0, c) = first;
  image.At(0, h - 1, c) = last;
  for (std::int32_t y = 1; inner > 0; ++y, inner -= 255) {
    image.At(0, y, c) = static_cast<std::uint8_t>(std::min<std::int64_t>(inner, 255));
  }
}

TestImage RemainderEdges(std::int32_t radius) {
  const std::int64_t box = 2 * std::int64_t{radius} + 1;
  const auto h = static_cast<std::int32_t>(std::min<std::int64_t>(radius + 1, 130));
  auto modBox = [box](std::int64_t v) { return ((v % box) + box) % box; };
  TestImage image = FlatImage(1, h, 0);
  // Row 0 0 and the last row 255: the first window is the inner sum plus 255 x (a - h + 2),
  // and every step is +255.
  SetColumn(image, 0, 0, 255, modBox(box - 1 - 255 * (radius - h + 2)));
  // Row 0 255 and the last row 0: the first window is 255 x (a + 1) plus the inner sum, and
  // every step is -255.
  SetColumn(image, 1, 255, 0, modBox(-255 * (std::int64_t{radius} + 1)));
  return image;
}

TEST(Kernels, MatchTheReferenceWhereWindowsTakeTheirLargestSteps) {
  std::mt19937 random(kSeed);
  struct Extreme {
    const char* name;
    TestImage input;
    std::vector<std::int32_t> radii;
  };
  const std::vector<std::int32_t> aroundSwitches = {127, 128, 2047, 2048, 16'256, 16'257};
  std::vector<Extreme> extremes = {
      {"all 0", FlatImage(3, 40, 0), aroundSwitches},
      {"all 255", FlatImage(3, 40, 255), aroundSwitches},
      {"alternating rows", AlternatingRows(2, 1100), {127, 128, 300}},
      {"edges along rows", EdgesAlongRows(3000, 2), {127, 128, 300, 1000}},
      // A line's first window is summed in 16-bit lanes folded every 4096 pixels: windows
      // past that fold at least once, with bytes that fill every lane to the top.
      {"all 255, first windows past 4096 pixels", FlatImage(4200, 1, 255), {4150}},
      {"random, first windows past 4096 pixels", RandomImage(4200, 1, 0, random), {4150}},
  };
  for (const std::int32_t radius : aroundSwitches) {
    extremes.push_back({"remainder edges", RemainderEdges(radius), {radius}});
  }
  for (const Extreme& extreme : extremes) {
    for (const std::int32_t radius : extreme.radii) {
      TestImage want = extreme.input;
      blur_test::ReferenceBoxPass(want, radius);
      for (const int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << extreme.name << ", " << extreme.input.Width() << "x"
                                        << extreme.input.Height() << ", radius " << radius << ", "
                                        << threads << " threads");
        TestImage onePass = extreme.input;
        TestImage scratch(onePass.Width(), onePass.Height(), 0);
        blur::BoxBlurPass(onePass.Data(), scratch.Data(), onePass.Width(), onePass.Height(), radius,
                          threads);
        ASSERT_EQ(FirstDifference(onePass, want), "") << "one pass";
        TestImage runningSum = extreme.input;
        blur::RunningSumBlurPixels(runningSum.Data(), radius, 1, threads);
        ASSERT_EQ(FirstDifference(runningSum, want), "") << "running sum";
        ASSERT_TRUE(onePass.SlackIntact());
        ASSERT_TRUE(runningSum.SlackIntact());
      }
    }
  }
}

// Negative radii straight into the kernels, down to the one whose r - 1 leaves 32 bits: the
// image comes back as it was.
TEST(Kernels, LeaveTheImageAloneAtNegativeRadii) {
  std::mt19937 random(kSeed);
  const TestImage input = RandomImage(9, 6, 2, random);
  for (const std::int32_t radius : {std::numeric_limits<std::int32_t>::min(), -2, -1, 0}) {
    SCOPED_TRACE(testing::Message() << "radius " << radius);
    TestImage threePass = input;
    TestImage scratch(input.Width(), input.Height(), 0);
    blur::ThreePassBoxBlurPixels(threePass.Data(), scratch.Data(), radius);
    EXPECT_EQ(FirstDifference(threePass, input), "") << "three passes";
    TestImage runningSum = input;
    blur::RunningSumBlurPixels(runningSum.Data(), radius, 1);
    EXPECT_EQ(FirstDifference(runningSum, input), "") << "running sum";
    TestImage onePass = input;
    blur::BoxBlurPass(onePass.Data(), scratch.Data(), input.Width(), input.Height(), radius);
    EXPECT_EQ(FirstDifference(onePass, input), "") << "one pass";
    EXPECT_EQ(FirstDifference(scratch, input), "") << "one pass leaves the row half in scratch";
  }
}

// Wider than one thread's strip of columns can be: a single thread makes every row first
// and then takes the strips one after another, two threads take one strip each.
TEST(Kernels, MatchTheReferenceOnImagesWiderThanAStrip) {
  std::mt19937 random(kSeed);
  const TestImage input = RandomImage(8200, 3, 4, random);
  for (const std::int32_t radius : {1, 5}) {
    TestImage wantRunningSum = input;
    blur_test::ReferenceRunningSum(wantRunningSum, radius, 2);
    TestImage wantThreePass = input;
    blur_test::ReferenceThreePass(wantThreePass, radius);
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(testing::Message()
                   << "seed " << kSeed << ", radius " << radius << ", " << threads << " threads");
      TestImage runningSum = input;
      blur::RunningSumBlurPixels(runningSum.Data(), radius, 2, threads);
      ASSERT_EQ(FirstDifference(runningSum, wantRunningSum), "") << "running sum";
      TestImage threePass = input;
      TestImage scratch(input.Width(), input.Height(), 0);
      blur::ThreePassBoxBlurPixels(threePass.Data(), scratch.Data(), radius, threads);
      ASSERT_EQ(FirstDifference(threePass, wantThreePass), "") << "three passes";
      ASSERT_TRUE(runningSum.SlackIntact());
      ASSERT_TRUE(threePass.SlackIntact());
    }
  }
}

// `line` (one row or one column) repeated over a w x h image.
TestImage Repeated(const TestImage& line, std::int32_t w, std::int32_t h) {
  TestImage image(w, h, 4);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      for (std::int32_t c = 0; c < 4; ++c) {
        image.At(x, y, c) = line.At(line.Width() == 1 ? 0 : x, line.Height() == 1 ? 0 : y, c);
      }
    }
  }
  return image;
}

// Images past the size from which a team's box pass writes its output rows with streaming
// stores, each row's means made beside the column totals first; wider than a strip can be, so
// that a team makes every row first and lays the rows out strip by strip. At radius 1 against
// the reference, and at 128, where the columns are walked by quotient and remainder, on
// images whose rows (or columns) are all alike: the reference then needs to blur one line.
TEST(Kernels, MatchTheReferenceOnImagesLargerThanTheCache) {
  const std::size_t bound = Gdiplus::StreamingFromBytes();
  if (bound > (std::size_t{64} << 20)) GTEST_SKIP() << "no cache size reported, or a huge one";
  const std::int32_t w = 8200;
  const auto h = static_cast<std::int32_t>(bound / (std::size_t{4} * w) + 1);
  std::mt19937 random(kSeed);
  struct LargeCase {
    TestImage input;
    TestImage want;
    std::int32_t radius;
  };
  std::vector<LargeCase> cases;
  {
    TestImage input = RandomImage(w, h, 4, random);
    TestImage want = input;
    blur_test::ReferenceBoxPass(want, 1);
    cases.push_back({std::move(input), std::move(want), 1});
  }
  for (const Shape line : {Shape{w, 1}, Shape{1, h}}) {
    const TestImage input = RandomImage(line.w, line.h, 0, random);
    TestImage want = input;
    blur_test::ReferenceBoxPass(want, 128);
    cases.push_back({Repeated(input, w, h), Repeated(want, w, h), 128});
  }
  TestImage scratch(w, h, 0);
  for (const LargeCase& c : cases) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", " << w << "x" << h << ", radius "
                                      << c.radius << ", " << threads << " threads");
      TestImage got = c.input;
      blur::BoxBlurPass(got.Data(), scratch.Data(), w, h, c.radius, threads);
      ASSERT_EQ(FirstDifference(got, c.want), "");
      ASSERT_TRUE(got.SlackIntact());
    }
  }
}

// Tall images at radii whose ring of kept rows would pass a worker's share of memory: the
// running sum then slides narrower strips (48 of the 64 pixels here, whole cache lines; one
// pixel at a time, on one thread, for the two-pixel image), which must still give one box
// pass's bytes.
TEST(Kernels, RunningSumMatchesOnePassWhereItsRingNarrowsTheStrips) {
  std::mt19937 random(kSeed);
  struct TallCase {
    Shape shape;
    std::int32_t radius;
  };
  for (const TallCase c : {TallCase{{64, 20000}, 17000}, TallCase{{2, 1'100'000}, 1'050'000}}) {
    const TestImage input = RandomImage(c.shape.w, c.shape.h, 4, random);
    TestImage onePass = input;
    TestImage scratch(c.shape.w, c.shape.h, 0);
    blur::BoxBlurPass(onePass.Data(), scratch.Data(), c.shape.w, c.shape.h, c.radius);
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", " << c.shape.w << "x" << c.shape.h
                                      << ", radius " << c.radius << ", " << threads << " threads");
      TestImage runningSum = input;
      blur::RunningSumBlurPixels(runningSum.Data(), c.radius, 1, threads);
      ASSERT_EQ(FirstDifference(runningSum, onePass), "");
      ASSERT_TRUE(runningSum.SlackIntact());
    }
  }
}

// Images large enough to be split into many row bands and column strips; a box pass's team
// bands rows as wide as the widest strip, and columns of one pixel down to bands two windows
// high.
TEST(Kernels, GiveTheSameBytesForAnyThreadCount) {
  std::mt19937 random(kSeed);
  for (const Shape shape :
       {Shape{300, 170}, Shape{97, 301}, Shape{1000, 3}, Shape{8192, 64}, Shape{1, 2000}}) {
    const TestImage input = RandomImage(shape.w, shape.h, 6, random);
    for (const std::int32_t radius : {1, 5, 50, 200, 2'000'000'000}) {
      SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", " << shape.w << "x" << shape.h
                                      << ", radius " << radius);
      TestImage runningSumOne = input;
      blur::RunningSumBlurPixels(runningSumOne.Data(), radius, 2, 1);
      TestImage threePassOne = input;
      TestImage scratch(shape.w, shape.h, 0);
      blur::ThreePassBoxBlurPixels(threePassOne.Data(), scratch.Data(), radius, 1);
      for (const int threads : {2, 3, 4, 15}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        TestImage runningSum = input;
        blur::RunningSumBlurPixels(runningSum.Data(), radius, 2, threads);
        ASSERT_EQ(FirstDifference(runningSum, runningSumOne), "") << "running sum";
        TestImage threePass = input;
        blur::ThreePassBoxBlurPixels(threePass.Data(), scratch.Data(), radius, threads);
        ASSERT_EQ(FirstDifference(threePass, threePassOne), "") << "three passes";
        ASSERT_TRUE(runningSum.SlackIntact());
        ASSERT_TRUE(threePass.SlackIntact());
      }
    }
  }
}

}  // namespace
