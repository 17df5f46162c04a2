// The alpha-weighted mode of both kernels: byte for byte the blurs written from the
// definition, alpha as in straight mode, and no colour from transparent pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "blur/running_sum_pixels.h"
#include "blur/three_pass_pixels.h"
#include "tests/support/address_space_cap.h"
#include "tests/support/reference_alpha_weighted.h"
#include "tests/support/sweep_constants.h"
#include "tests/support/test_image.h"

namespace {

using blur::AlphaMode;
using blur_test::FirstDifference;
using blur_test::kLargestRadius;
using blur_test::kSeed;
using blur_test::TestImage;

// The largest radius whose window totals the kernels keep in 32 bits.
constexpr std::int32_t kLast32BitRadius = 16512;

// Random colours under alpha in runs: transparent, opaque or any, so that windows see all
// three and runs of transparent pixels hide colour of their own.
TestImage RandomTranslucent(std::int32_t w, std::int32_t h, std::int32_t slack,
                            std::mt19937& random) {
  TestImage image = blur_test::RandomImage(w, h, slack, random);
  std::uniform_int_distribution<int> kind(0, 2);
  std::uniform_int_distribution<int> runLength(1, 12);
  std::uniform_int_distribution<int> byte(0, 255);
  int left = 0;
  int alpha = 0;
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      if (left-- == 0) {
        left = runLength(random);
        const int k = kind(random);
        alpha = k == 0 ? 0 : k == 1 ? 255 : -1;
      }
      image.At(x, y, 3) = static_cast<std::uint8_t>(alpha >= 0 ? alpha : byte(random));
    }
  }
  return image;
}

TestImage Weighted(const TestImage& input, bool threePass, std::int32_t radius,
                   std::int32_t iterations, int threads) {
  TestImage got = input;
  if (threePass) {
    TestImage scratch(input.Width(), input.Height(), 0);
    blur::ThreePassBoxBlurPixels(got.Data(), scratch.Data(), radius, threads, AlphaMode::kWeighted);
  } else {
    blur::RunningSumBlurPixels(got.Data(), radius, iterations, threads, AlphaMode::kWeighted);
  }
  return got;
}

TestImage Straight(const TestImage& input, bool threePass, std::int32_t radius,
                   std::int32_t iterations) {
  TestImage got = input;
  if (threePass) {
    TestImage scratch(input.Width(), input.Height(), 0);
    blur::ThreePassBoxBlurPixels(got.Data(), scratch.Data(), radius);
  } else {
    blur::RunningSumBlurPixels(got.Data(), radius, iterations);
  }
  return got;
}

std::string AlphaDifference(const TestImage& got, const TestImage& want) {
  for (std::int32_t y = 0; y < want.Height(); ++y) {
    for (std::int32_t x = 0; x < want.Width(); ++x) {
      if (got.At(x, y, 3) != want.At(x, y, 3)) {
        return "alpha differs at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  }
  return "";
}

struct Shape {
  std::int32_t w;
  std::int32_t h;
};

// Lines shorter than the box, single pixels, rows longer than a chunk of 256 pixels, rows
// with a chunk whose windows all lie inside the row, and radii on both sides of the switch
// from 32-bit to 64-bit totals.
TEST(AlphaWeighted, BothKernelsMatchTheReferenceAndKeepTheStraightAlpha) {
  std::mt19937 random(kSeed);
  const Shape shapes[] = {{1, 1},   {1, 9},  {9, 1},   {5, 5},  {23, 17},
                          {300, 3}, {3, 70}, {40, 31}, {600, 2}};
  const std::int32_t radii[] = {0,
                                1,
                                2,
                                3,
                                4,
                                7,
                                30,
                                299,
                                300,
                                kLast32BitRadius,
                                kLast32BitRadius + 1,
                                2'000'000'000,
                                kLargestRadius};
  std::uniform_int_distribution<std::int32_t> slack(0, 9);
  for (const Shape shape : shapes) {
    for (const std::int32_t radius : radii) {
      const TestImage input = RandomTranslucent(shape.w, shape.h, slack(random), random);
      for (const bool threePass : {false, true}) {
        for (const std::int32_t iterations : threePass ? std::vector{1} : std::vector{1, 2, 3}) {
          SCOPED_TRACE(testing::Message()
                       << "seed " << kSeed << ", " << shape.w << "x" << shape.h << ", radius "
                       << radius << (threePass ? ", three-pass" : ", running sum, iterations ")
                       << (threePass ? "" : std::to_string(iterations)));
          TestImage want = input;
          if (threePass) {
            blur_test::ReferenceWeightedThreePass(want, radius);
          } else {
            blur_test::ReferenceWeightedRunningSum(want, radius, iterations);
          }
          const TestImage got = Weighted(input, threePass, radius, iterations, 1);
          ASSERT_EQ(FirstDifference(got, want), "");
          ASSERT_TRUE(got.SlackIntact());
          ASSERT_EQ(AlphaDifference(got, Straight(input, threePass, radius, iterations)), "");
        }
      }
    }
  }
}

// Large enough to be split into bands and strips, at radii that narrow the strips for the
// ring of rows still to leave.
TEST(AlphaWeighted, GivesTheSameBytesForAnyThreadCount) {
  std::mt19937 random(kSeed);
  for (const Shape shape : {Shape{300, 170}, Shape{97, 301}, Shape{1000, 3}}) {
    const TestImage input = RandomTranslucent(shape.w, shape.h, 6, random);
    for (const std::int32_t radius : {1, 5, 50, 200, kLast32BitRadius + 1}) {
      for (const bool threePass : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "seed " << kSeed << ", " << shape.w << "x" << shape.h << ", radius "
                     << radius << (threePass ? ", three-pass" : ", running sum"));
        const TestImage one = Weighted(input, threePass, radius, 2, 1);
        for (const int threads : {2, 4, 15}) {
          SCOPED_TRACE(testing::Message() << threads << " threads");
          const TestImage many = Weighted(input, threePass, radius, 2, threads);
          ASSERT_EQ(FirstDifference(many, one), "");
          ASSERT_TRUE(many.SlackIntact());
        }
      }
    }
  }
}

// One thread slides the columns band by band down one strip, or, where the ring of rows
// still to leave narrows the strips (2700 pixels are two at radius 200), strip by strip down
// the whole height; a team makes every row before it slides any.
TEST(AlphaWeighted, OneThreadGivesTheBytesOfManyWhenTheRingNarrowsTheStrips) {
  std::mt19937 random(kSeed);
  const TestImage input = RandomTranslucent(2700, 210, 3, random);
  for (const std::int32_t radius : {2, 200}) {
    SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", radius " << radius);
    const TestImage one = Weighted(input, /*threePass=*/true, radius, 1, 1);
    ASSERT_EQ(FirstDifference(Weighted(input, /*threePass=*/true, radius, 1, 4), one), "");
    ASSERT_TRUE(one.SlackIntact());
  }
}

// An opaque pure red disc on a transparent background: weighted, the background's colour
// lends nothing, so every background gives the same bytes and every visible pixel is pure
// red. Straight, the same inputs show the fringe, which shows that the table can fail.
TEST(AlphaWeighted, AnOpaqueShapeOnTransparencyKeepsItsPureColour) {
  constexpr std::int32_t kSide = 24;
  const struct {
    const char* name;
    std::uint8_t b, g, r;
  } backgrounds[] = {{"transparent black", 0, 0, 0},
                     {"transparent white", 255, 255, 255},
                     {"transparent red", 0, 0, 255}};
  auto disc = [](std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    TestImage image(kSide, kSide, 4);
    for (std::int32_t y = 0; y < kSide; ++y) {
      for (std::int32_t x = 0; x < kSide; ++x) {
        const bool inside = (x - 11) * (x - 11) + (y - 12) * (y - 12) <= 36;
        image.At(x, y, 0) = inside ? 0 : b;
        image.At(x, y, 1) = inside ? 0 : g;
        image.At(x, y, 2) = inside ? 255 : r;
        image.At(x, y, 3) = inside ? 255 : 0;
      }
    }
    return image;
  };
  for (const bool threePass : {false, true}) {
    for (const std::int32_t radius : {1, 3, 8, 40}) {
      SCOPED_TRACE(testing::Message()
                   << (threePass ? "three-pass" : "running sum twice") << ", radius " << radius);
      const TestImage first = Weighted(disc(0, 0, 0), threePass, radius, 2, 1);
      bool fringe = false;
      for (const auto& background : backgrounds) {
        SCOPED_TRACE(background.name);
        const TestImage input = disc(background.b, background.g, background.r);
        const TestImage got = Weighted(input, threePass, radius, 2, 1);
        EXPECT_EQ(FirstDifference(got, first), "");
        const TestImage straight = Straight(input, threePass, radius, 2);
        for (std::int32_t y = 0; y < kSide; ++y) {
          for (std::int32_t x = 0; x < kSide; ++x) {
            if (got.At(x, y, 3) == 0) continue;
            ASSERT_EQ(got.At(x, y, 0), 0) << "blue at " << x << ", " << y;
            ASSERT_EQ(got.At(x, y, 1), 0) << "green at " << x << ", " << y;
            ASSERT_EQ(got.At(x, y, 2), 255) << "red at " << x << ", " << y;
            fringe = fringe || straight.At(x, y, 2) < 255 || straight.At(x, y, 1) > 0 ||
                     straight.At(x, y, 0) > 0;
          }
        }
        EXPECT_TRUE(fringe) << "the straight blur shows no fringe here";
      }
    }
  }
}

// All transparent: no colour at all. One uniform translucent colour: the same colour.
TEST(AlphaWeighted, TransparencyGivesNoColourAndAUniformColourStays) {
  std::mt19937 random(kSeed);
  TestImage transparent = blur_test::RandomImage(17, 11, 3, random);
  TestImage uniform(17, 11, 3);
  for (std::int32_t y = 0; y < 11; ++y) {
    for (std::int32_t x = 0; x < 17; ++x) {
      transparent.At(x, y, 3) = 0;
      const std::uint8_t pixel[] = {200, 7, 255, 77};
      for (std::int32_t c = 0; c < 4; ++c) uniform.At(x, y, c) = pixel[c];
    }
  }
  TestImage black = transparent;
  for (std::int32_t y = 0; y < 11; ++y) {
    for (std::int32_t x = 0; x < 17; ++x) {
      for (std::int32_t c = 0; c < 3; ++c) black.At(x, y, c) = 0;
    }
  }
  for (const bool threePass : {false, true}) {
    for (const std::int32_t radius : {1, 4, 100, kLargestRadius}) {
      SCOPED_TRACE(testing::Message()
                   << (threePass ? "three-pass" : "running sum") << ", radius " << radius);
      EXPECT_EQ(FirstDifference(Weighted(transparent, threePass, radius, 3, 1), black), "");
      EXPECT_EQ(FirstDifference(Weighted(uniform, threePass, radius, 3, 1), uniform), "");
    }
  }
}

// No pass, no change: a radius or a count that blurs nothing leaves even the colour of
// transparent pixels as it was, as straight mode does.
TEST(AlphaWeighted, LeavesTheImageAloneWhereNoPassRuns) {
  std::mt19937 random(kSeed);
  const TestImage input = RandomTranslucent(9, 6, 2, random);
  for (const std::int32_t radius : {std::numeric_limits<std::int32_t>::min(), -1, 0}) {
    SCOPED_TRACE(testing::Message() << "radius " << radius);
    EXPECT_EQ(FirstDifference(Weighted(input, true, radius, 1, 1), input), "") << "three passes";
    EXPECT_EQ(FirstDifference(Weighted(input, false, radius, 1, 1), input), "") << "running sum";
  }
  EXPECT_EQ(FirstDifference(Weighted(input, false, 5, 0, 1), input), "") << "no iterations";
  EXPECT_EQ(FirstDifference(Weighted(input, false, 5, -3, 1), input), "") << "negative iterations";
}

// Long thin images at the largest radius, which must not cost time with the radius: every
// window then holds the whole line and copies of its ends many times over, and a red line
// under varying alpha stays red wherever anything is visible.
TEST(AlphaWeighted, LongThinImagesAtTheLargestRadius) {
  std::mt19937 random(kSeed);
  for (const Shape shape : {Shape{1, 300'000}, Shape{300'000, 1}, Shape{2, 100'000}}) {
    TestImage input = RandomTranslucent(shape.w, shape.h, 0, random);
    for (std::int32_t y = 0; y < shape.h; ++y) {
      for (std::int32_t x = 0; x < shape.w; ++x) {
        input.At(x, y, 0) = 0;
        input.At(x, y, 1) = 0;
        input.At(x, y, 2) = 255;
      }
    }
    for (const bool threePass : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << shape.w << "x" << shape.h << (threePass ? ", three-pass" : ", running sum"));
      const TestImage got = Weighted(input, threePass, kLargestRadius, 2, 4);
      ASSERT_EQ(AlphaDifference(got, Straight(input, threePass, kLargestRadius, 2)), "");
      for (std::int32_t y = 0; y < shape.h; ++y) {
        for (std::int32_t x = 0; x < shape.w; ++x) {
          const bool visible = got.At(x, y, 3) > 0;
          ASSERT_EQ(got.At(x, y, 2), visible ? 255 : 0) << x << ", " << y;
          ASSERT_EQ(got.At(x, y, 1), 0) << x << ", " << y;
        }
      }
    }
  }
}

// Blurs a w x h image of one translucent colour, weighted, on 15 threads, in a child whose
// address space holds what is in use, the plane of 8 bytes a pixel, one copy of a row of it
// and 256 MiB for the threads' stacks and the libraries. Exits 0 when the last pixel kept its
// colour; running out of memory raises and ends the child by abort.
[[noreturn]] void BlurWeightedUnderCapAndExit(std::int32_t w, std::int32_t h, std::int32_t radius,
                                              bool threePass) {
  TestImage image(w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      image.At(x, y, 2) = 200;
      image.At(x, y, 3) = 9;
    }
  }
  const auto pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  blur_test::CapAddressSpace(blur_test::AddressSpaceInUse() + 8 * pixels +
                             8 * static_cast<std::uint64_t>(w) + (std::uint64_t{256} << 20));
  if (threePass) {
    blur::ThreePassBoxBlurPixels(image.Data(), image.Data(), radius, 15, AlphaMode::kWeighted);
  } else {
    blur::RunningSumBlurPixels(image.Data(), radius, 1, 15, AlphaMode::kWeighted);
  }
  std::_Exit(image.At(w - 1, h - 1, 2) == 200 && image.At(w - 1, h - 1, 3) == 9 ? 0 : 2);
}

// Lines of 16 Mi pixels: many threads hold no more than one, whatever the radius, and the
// ring of rows still to leave narrows to what one worker may hold.
TEST(AlphaWeighted, ExtraThreadsCostNoMoreOnLongLinesAtAnyRadius) {
  SKIP_UNDER_SANITIZER();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::int32_t kLong = 1 << 24;
  const struct {
    std::int32_t w, h, radius;
    bool threePass;
  } cases[] = {{kLong, 1, 5, false},
               {kLong, 1, kLargestRadius, true},
               {1, kLong, 1000, true},
               {1, kLong, 3'000'000, false},
               {1, kLong, kLargestRadius, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << ", radius " << c.radius
                                    << (c.threePass ? ", three-pass" : ", running sum"));
    EXPECT_EXIT(BlurWeightedUnderCapAndExit(c.w, c.h, c.radius, c.threePass),
                testing::ExitedWithCode(0), "");
  }
}

}  // namespace
