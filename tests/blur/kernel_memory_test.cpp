// What the kernels hold beyond the image, run in a child process under limits: memory that
// does not grow with the thread count on lines of any length and any radius, and frames
// small enough for the least stack a thread may be given.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "blur/box_blur_pass.h"
#include "blur/running_sum_pixels.h"
#include "blur/three_pass_pixels.h"
#include "tests/support/address_space_cap.h"
#include "tests/support/test_image.h"

namespace {

using blur_test::AddressSpaceInUse;
using blur_test::CapAddressSpace;
using blur_test::TestImage;

constexpr int kManyThreads = 15;

// Runs `blur(image)` on a uniform w x h image with `room` beyond what the process holds
// already. Exits 0 when the last pixel is still the uniform value: running out of memory
// raises and ends the child by abort.
template <class Blur>
[[noreturn]] void BlurUniformUnderCapAndExit(std::int32_t w, std::int32_t h, std::uint64_t room,
                                             const Blur& blur) {
  TestImage image(w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) image.At(x, y, 3) = 7;
  }
  CapAddressSpace(AddressSpaceInUse() + room);
  blur(image);
  std::_Exit(image.At(w - 1, h - 1, 3) == 7 ? 0 : 2);
}

// The 64 MiB row takes one row copy on many threads as on one; down the 64 MiB column the
// ring of rows still to leave is two rows once the radius passes its length, and one
// worker's when it is longer than a worker may hold; at radius 200,000 the team makes its
// rows band by band into rings of 1.6 MB and keeps 1.6 MB between each two bands. A copy of the
// line or column for each of 15 threads would need 900 MiB more. The room is what one thread needs
// (a copy of one line of up to 64 MiB) plus 256 MiB for the threads' stacks and the libraries.
TEST(KernelMemory, ExtraThreadsCostNoMoreOnLongLinesAtAnyRadius) {
  SKIP_UNDER_SANITIZER();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::int32_t kLong = 1 << 24;
  struct Case {
    std::int32_t w, h, radius;
  };
  for (const Case c :
       {Case{kLong, 1, 5}, Case{kLong, 1, 2'000'000'000}, Case{1, kLong, 1000},
        Case{1, kLong, 200'000}, Case{1, kLong, 3'000'000}, Case{1, kLong, 2'000'000'000}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << ", radius " << c.radius);
    const auto lineBytes = std::uint64_t{4} * static_cast<std::uint64_t>(std::max(c.w, c.h));
    EXPECT_EXIT(BlurUniformUnderCapAndExit(c.w, c.h, lineBytes + (std::uint64_t{256} << 20),
                                           [&](TestImage& image) {
                                             blur::RunningSumBlurPixels(image.Data(), c.radius, 1,
                                                                        kManyThreads);
                                           }),
                testing::ExitedWithCode(0), "");
  }
}

// A box pass on the same 64 MiB row holds nothing of the row's size on many threads: its
// scratch is the caller's, and a team lays out in it only rows that a worker may copy. A
// copy of the row for each of 15 threads would need 900 MiB more; the room is the 256 MiB
// for the threads' stacks and the libraries.
TEST(KernelMemory, ABoxPassTeamCopiesNoLongRow) {
  SKIP_UNDER_SANITIZER();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::int32_t kLong = 1 << 24;
  for (const std::int32_t radius : {5, 2'000'000'000}) {
    SCOPED_TRACE(testing::Message() << "radius " << radius);
    EXPECT_EXIT(
        {
          TestImage scratch(kLong, 1);
          BlurUniformUnderCapAndExit(kLong, 1, std::uint64_t{256} << 20, [&](TestImage& image) {
            blur::BoxBlurPass(image.Data(), scratch.Data(), kLong, 1, radius, kManyThreads);
          });
        },
        testing::ExitedWithCode(0), "");
  }
}

// One thread makes its rows into a ring of the rows that the column windows span, which
// grows with the radius and the width; past 64 MiB it slides the columns in place instead.
// At this radius the ring would be the whole 128 MiB image, and the room is 96 MiB.
TEST(KernelMemory, OneThreadHoldsNoRingOfRowsBeyondItsBound) {
  SKIP_UNDER_SANITIZER();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(BlurUniformUnderCapAndExit(1 << 15, 1024, std::uint64_t{96} << 20,
                                         [](TestImage& image) {
                                           blur::RunningSumBlurPixels(image.Data(), 2'000'000'000,
                                                                      1, 1);
                                         }),
              testing::ExitedWithCode(0), "");
}

[[noreturn]] void BlurOnLittleStackAndExit(std::int32_t radius, int threads) {
  const rlimit stack{std::uint64_t{128} << 10, RLIM_INFINITY};
  ::setrlimit(RLIMIT_STACK, &stack);
  TestImage image(3000, 700);
  TestImage scratch(3000, 700);
  blur::ThreePassBoxBlurPixels(image.Data(), scratch.Data(), radius, threads);
  blur::RunningSumBlurPixels(image.Data(), radius, 2, threads);
  std::_Exit(0);
}

// A main thread held to 128 KiB, for every way of dividing by the box and for both kernels,
// on one thread and on many.
TEST(KernelMemory, RunsOnTheLeastStackForEveryDivisor) {
  SKIP_UNDER_SANITIZER();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const std::int32_t radius : {5, 1000, 3000, 2'000'000'000}) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << ", " << threads << " threads");
      EXPECT_EXIT(BlurOnLittleStackAndExit(radius, threads), testing::ExitedWithCode(0), "");
    }
  }
}

// On one thread a box pass holds the rows that its column windows span in a ring at the top
// of the scratch: the rest of a tall scratch is never touched, so that fresh pages there are
// never faulted in. A thousand rows at radius 5 use the first few dozen.
TEST(KernelMemory, OneThreadLeavesAllButTheTopOfATallScratchUntouched) {
  constexpr std::int32_t kWidth = 4;
  constexpr std::int32_t kHeight = 1000;
  constexpr std::uint8_t kUntouched = 0xA5;
  TestImage image(kWidth, kHeight);
  TestImage scratch(kWidth, kHeight);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t i = 0; i < 4 * kWidth; ++i) scratch.At(i / 4, y, i % 4) = kUntouched;
  }
  blur::BoxBlurPass(image.Data(), scratch.Data(), kWidth, kHeight, 5);
  for (std::int32_t y = 100; y < kHeight; ++y) {
    for (std::int32_t i = 0; i < 4 * kWidth; ++i) {
      ASSERT_EQ(scratch.At(i / 4, y, i % 4), kUntouched) << "row " << y << ", byte " << i;
    }
  }
}

}  // namespace
