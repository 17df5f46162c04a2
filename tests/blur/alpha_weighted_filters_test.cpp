// The filters pass the alpha mode on to the kernels: weighted, a translucent source comes
// back as the weighted reference blurs it, in its own format, and the source is untouched.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "blur/box_blur.h"
#include "blur/running_sum_blur.h"
#include "tests/support/bitmap_images.h"
#include "tests/support/reference_alpha_weighted.h"
#include "tests/support/test_image.h"

namespace {

using blur_test::FirstDifference;
using blur_test::ReadAsArgb;
using blur_test::TestImage;

TEST(AlphaWeightedFilters, BlurACopyAsTheReferenceDoesAndLeaveTheSourceAlone) {
  std::mt19937 random(11);
  TestImage input = blur_test::RandomImage(29, 13, 0, random);
  // A transparent left half, so that its colour would show in a straight blur.
  for (std::int32_t y = 0; y < input.Height(); ++y) {
    for (std::int32_t x = 0; x < 14; ++x) input.At(x, y, 3) = 0;
  }
  const auto source = blur_test::ToBitmap(input, Gdiplus::PixelFormat32bppARGB);
  ASSERT_NE(source, nullptr);
  for (const std::int32_t radius : {1, 3, 40}) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << ", " << threads << " threads");
      TestImage wantRunningSum = input;
      blur_test::ReferenceWeightedRunningSum(wantRunningSum, radius, 2);
      const auto runningSum =
          blur::RunningSumBlur(*source, radius, 2, threads, blur::AlphaMode::kWeighted);
      ASSERT_NE(runningSum, nullptr);
      EXPECT_EQ(runningSum->GetPixelFormat(), Gdiplus::PixelFormat32bppARGB);
      EXPECT_EQ(FirstDifference(ReadAsArgb(*runningSum), wantRunningSum), "") << "running sum";

      TestImage wantThreePass = input;
      blur_test::ReferenceWeightedThreePass(wantThreePass, radius);
      const auto threePass = blur::BoxBlur(*source, radius, threads, blur::AlphaMode::kWeighted);
      ASSERT_NE(threePass, nullptr);
      EXPECT_EQ(FirstDifference(ReadAsArgb(*threePass), wantThreePass), "") << "three-pass";
      EXPECT_EQ(FirstDifference(ReadAsArgb(*source), input), "") << "in the source";
    }
  }
}

}  // namespace
