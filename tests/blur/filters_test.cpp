// The filters through the imaging layer: they blur a copy exactly as the reference does,
// in every source format, and never touch the source.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "blur/box_blur.h"
#include "blur/running_sum_blur.h"
#include "tests/support/bitmap_images.h"
#include "tests/support/reference_blur.h"
#include "tests/support/test_image.h"
#include "tests/support/threads_now.h"

namespace {

using blur_test::FirstDifference;
using blur_test::ReadAsArgb;
using blur_test::TestImage;

constexpr std::uint32_t kSeed = 7;

struct Source {
  Gdiplus::PixelFormat format;
  std::int32_t w;
  std::int32_t h;
};

const Source kSources[] = {
    {Gdiplus::PixelFormat32bppARGB, 1, 1},  {Gdiplus::PixelFormat32bppARGB, 1, 9},
    {Gdiplus::PixelFormat32bppARGB, 9, 1},  {Gdiplus::PixelFormat32bppARGB, 23, 17},
    {Gdiplus::PixelFormat32bppARGB, 70, 5}, {Gdiplus::PixelFormat24bppRGB, 13, 6},
    {Gdiplus::PixelFormat32bppRGB, 6, 13},
};

const std::int32_t kRadii[] = {
    -2, 0, 1, 2, 5, 40, 2'000'000'000, std::numeric_limits<std::int32_t>::max()};

// Calls `check` with a fresh source bitmap of every kind and its pixels as 32-bit ARGB.
template <class Check>
void ForEachSource(Check&& check) {
  std::mt19937 random(kSeed);
  for (const Source& kind : kSources) {
    SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", " << kind.w << "x" << kind.h
                                    << ", format 0x" << std::hex << kind.format);
    auto source =
        blur_test::ToBitmap(blur_test::RandomImage(kind.w, kind.h, 0, random), kind.format);
    ASSERT_NE(source, nullptr);
    const TestImage asArgb = ReadAsArgb(*source);
    check(*source, asArgb);
  }
}

bool AllOpaque(const TestImage& image) {
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    for (std::int32_t x = 0; x < image.Width(); ++x) {
      if (image.At(x, y, 3) != 255) return false;
    }
  }
  return true;
}

TEST(RunningSumBlur, BlursACopyInTheSourceFormatAndLeavesTheSourceAlone) {
  ForEachSource([](Gdiplus::TGPBitmap& source, const TestImage& before) {
    for (const std::int32_t a : kRadii) {
      for (const std::int32_t b : {0, 1, 2}) {
        for (const int threads : {1, 3}) {
          SCOPED_TRACE(testing::Message()
                       << "a " << a << ", b " << b << ", " << threads << " threads");
          const auto result = blur::RunningSumBlur(source, a, b, threads);
          ASSERT_NE(result, nullptr);
          EXPECT_EQ(result->GetPixelFormat(), source.GetPixelFormat());
          TestImage want = before;
          blur_test::ReferenceRunningSum(want, a, b);
          ASSERT_EQ(FirstDifference(ReadAsArgb(*result), want), "");
          ASSERT_EQ(FirstDifference(ReadAsArgb(source), before), "") << "in the source";
        }
      }
    }
  });
}

TEST(BoxBlur, BlursAnArgbCopyAndLeavesTheSourceAlone) {
  ForEachSource([](Gdiplus::TGPBitmap& source, const TestImage& before) {
    for (const std::int32_t r : kRadii) {
      for (const int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "r " << r << ", " << threads << " threads");
        const auto result = blur::BoxBlur(source, r, threads);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetPixelFormat(), Gdiplus::PixelFormat32bppARGB);
        // No radius up to 0 blurs; radius 1 is a single box of 3, its two inner passes being
        // boxes of 1.
        TestImage want = before;
        if (r == 1) {
          blur_test::ReferenceBoxPass(want, 1);
        } else if (r > 1) {
          blur_test::ReferenceThreePass(want, r);
        }
        const TestImage got = ReadAsArgb(*result);
        ASSERT_EQ(FirstDifference(got, want), "");
        if (source.GetPixelFormat() != Gdiplus::PixelFormat32bppARGB) {
          EXPECT_TRUE(AllOpaque(got));
        }
        ASSERT_EQ(FirstDifference(ReadAsArgb(source), before), "") << "in the source";
      }
    }
  });
}

TEST(Filters, GiveAResultHoldingNoImageForASourceHoldingNone) {
  const Gdiplus::TGPBitmap empty{Gdiplus::PixelBuffer()};
  for (const std::int32_t radius : {0, 5}) {
    SCOPED_TRACE(testing::Message() << "radius " << radius);
    for (const auto& result :
         {blur::RunningSumBlur(empty, radius, 1), blur::BoxBlur(empty, radius)}) {
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(result->GetWidth(), 0U);
      EXPECT_EQ(result->GetHeight(), 0U);
    }
  }
}

// The window calls the filters with one thread and must stay on it, also for an image large
// enough that its copies would be split if more were asked for. Each case runs in a fresh
// process, where no pool of threads is left from other tests.
TEST(Filters, OnOneThreadStartNoOtherThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const auto ranOnOneThread = [](int status) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    };
    const auto ranOnMore = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) > 1; };
    const auto run = [threads] {
      std::mt19937 random(kSeed);
      const auto source = blur_test::ToBitmap(blur_test::RandomImage(2048, 2048, 0, random),
                                              Gdiplus::PixelFormat32bppARGB);
      blur::BoxBlur(*source, 2, threads);
      blur::RunningSumBlur(*source, 2, 1, threads);
      std::exit(std::min(blur_test::ThreadsNow(), 255));
    };
    if (threads == 1) {
      EXPECT_EXIT(run(), ranOnOneThread, "");
    } else {
      EXPECT_EXIT(run(), ranOnMore, "") << "the count does not see the threads it should";
    }
  }
}

}  // namespace
