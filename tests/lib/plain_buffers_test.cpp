#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "lib/boxblur/boxblur.h"
#include "tests/support/reference_alpha_weighted.h"
#include "tests/support/reference_blur.h"
#include "tests/support/test_image.h"
#include "tests/support/threads_now.h"
#include "tests/support/unprivileged.h"

namespace {

using blur_test::TestImage;

TestImage Random(std::int32_t w, std::int32_t h, std::int32_t slack, unsigned seed) {
  std::mt19937 random(seed);
  return blur_test::RandomImage(w, h, slack, random);
}

std::uint8_t* Bytes(TestImage& image) { return static_cast<std::uint8_t*>(image.Data().Scan0); }

struct Case {
  std::int32_t w, h, radius, iterations;
};

class PlainBuffers : public ::testing::TestWithParam<Case> {};

// Into another buffer of another stride, and in place, on one thread and on several, in both
// alpha modes: the reference's bytes every time, the input and every row's slack left alone.
TEST_P(PlainBuffers, MatchTheReferenceInPlaceAndIntoAnotherBuffer) {
  const Case c = GetParam();
  for (const auto& [threads, alpha] :
       {std::pair{1, boxblur::Alpha::kStraight}, std::pair{4, boxblur::Alpha::kStraight},
        std::pair{1, boxblur::Alpha::kWeighted}, std::pair{4, boxblur::Alpha::kWeighted}}) {
    SCOPED_TRACE(testing::Message()
                 << threads << " threads, alpha mode " << static_cast<int>(alpha));
    const boxblur::Settings settings{threads, alpha};
    const bool weighted = alpha == boxblur::Alpha::kWeighted;
    const TestImage source = Random(c.w, c.h, 12, 7);

    TestImage wantSum = source;
    (weighted ? blur_test::ReferenceWeightedRunningSum : blur_test::ReferenceRunningSum)(
        wantSum, c.radius, c.iterations);
    TestImage wantThree = source;
    (weighted ? blur_test::ReferenceWeightedThreePass : blur_test::ReferenceThreePass)(wantThree,
                                                                                       c.radius);

    TestImage input = source, sum(c.w, c.h, 4), three(c.w, c.h, 0);
    boxblur::RunningSum(Bytes(input), input.Stride(), Bytes(sum), sum.Stride(), c.w, c.h, c.radius,
                        c.iterations, settings);
    boxblur::ThreePass(Bytes(input), input.Stride(), Bytes(three), three.Stride(), c.w, c.h,
                       c.radius, settings);
    EXPECT_EQ(blur_test::FirstDifference(input, source), "");
    EXPECT_EQ(blur_test::FirstDifference(sum, wantSum), "");
    EXPECT_EQ(blur_test::FirstDifference(three, wantThree), "");
    EXPECT_TRUE(sum.SlackIntact());

    TestImage inPlace = source;
    boxblur::RunningSum(Bytes(inPlace), inPlace.Stride(), Bytes(inPlace), inPlace.Stride(), c.w,
                        c.h, c.radius, c.iterations, settings);
    EXPECT_EQ(blur_test::FirstDifference(inPlace, wantSum), "");
    inPlace = source;
    boxblur::ThreePass(Bytes(inPlace), inPlace.Stride(), Bytes(inPlace), inPlace.Stride(), c.w, c.h,
                       c.radius, settings);
    EXPECT_EQ(blur_test::FirstDifference(inPlace, wantThree), "");
    EXPECT_TRUE(inPlace.SlackIntact());
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PlainBuffers,
                         ::testing::Values(Case{1, 1, 3, 1}, Case{37, 23, 4, 2}, Case{300, 9, 1, 3},
                                           Case{8, 500, 60, 1}, Case{64, 64, 0, 1},
                                           Case{64, 64, 5, 0}, Case{20, 20, -7, 1}));

TEST(PlainBuffers, RefusesAnAlphaModeItDoesNotKnow) {
  std::vector<std::uint8_t> pixels(4 * 4 * 4, 200);
  const std::vector<std::uint8_t> untouched = pixels;
  const boxblur::Settings settings{1, static_cast<boxblur::Alpha>(7)};
  EXPECT_THROW(boxblur::RunningSum(pixels.data(), 16, pixels.data(), 16, 4, 4, 1, 1, settings),
               std::invalid_argument);
  EXPECT_THROW(boxblur::ThreePass(pixels.data(), 16, pixels.data(), 16, 4, 4, 2, settings),
               std::invalid_argument);
  EXPECT_EQ(pixels, untouched);
}

TEST(PlainBuffers, EmptyImagesNeedNoBuffers) {
  EXPECT_NO_THROW(boxblur::RunningSum(nullptr, 0, nullptr, 0, 0, 5, 3));
  EXPECT_NO_THROW(boxblur::ThreePass(nullptr, 0, nullptr, 0, 7, 0, 3));
}

// Every refused call leaves the output as it was.
TEST(PlainBuffers, RefusesWhatItCannotBlurAndLeavesTheOutputAlone) {
  std::vector<std::uint8_t> in(4 * 16 * 16, 9), out(4 * 16 * 16, 1);
  const std::vector<std::uint8_t> untouched = out;
  std::uint8_t* const a = in.data();
  std::uint8_t* const b = out.data();
  struct Refused {
    const char* what;
    const std::uint8_t* in;
    std::ptrdiff_t inStride;
    std::uint8_t* out;
    std::ptrdiff_t outStride;
    std::int32_t w, h;
  };
  const Refused refused[] = {
      {"negative width", a, 64, b, 64, -1, 16},
      {"negative height", a, 64, b, 64, 16, -1},
      {"null input", nullptr, 64, b, 64, 16, 16},
      {"null output", a, 64, nullptr, 64, 16, 16},
      {"input stride below a row", a, 60, b, 64, 16, 16},
      {"negative output stride", a, 64, b, -64, 16, 16},
      {"stride past 2^31 - 1", a, std::ptrdiff_t{1} << 31, b, 64, 1, 1},
      {"output one row into the input", b, 64, b + 64, 64, 16, 15},
      {"same start, other stride", b, 64, b, 32, 8, 16},
      // Rows of one between rows of the other: apart byte for byte, but the spans from first
      // to last byte cross, and that is what counts.
      {"interleaved rows", b, 64, b + 32, 64, 8, 16},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_THROW(boxblur::RunningSum(r.in, r.inStride, r.out, r.outStride, r.w, r.h, 2),
                 std::invalid_argument);
    EXPECT_THROW(boxblur::ThreePass(r.in, r.inStride, r.out, r.outStride, r.w, r.h, 2),
                 std::invalid_argument);
    EXPECT_EQ(out, untouched);
  }
  // Each iteration is a pass over the whole image: a count past the bound could hold the
  // caller for days.
  for (const std::int32_t iterations : {101, 2'147'483'647}) {
    SCOPED_TRACE(testing::Message() << iterations << " iterations");
    EXPECT_THROW(boxblur::RunningSum(a, 64, b, 64, 16, 16, 2, iterations), std::invalid_argument);
    EXPECT_EQ(out, untouched);
  }
  EXPECT_NO_THROW(boxblur::RunningSum(a, 64, b, 64, 16, 16, 2, 100));
}

// A count past the processors only adds workers' buffers and stacks: on one processor the
// largest count a caller can ask for starts no thread, for an image whose size alone would let
// eight. In a fresh process, where no pool of threads is left from other tests.
TEST(PlainBuffers, StartNoMoreThreadsThanThereAreProcessors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto ranOnOneThread = [](int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
  };
  EXPECT_EXIT(
      {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) std::exit(254);
        TestImage image = Random(2048, 2048, 0, 7);
        const boxblur::Settings many{.threads = std::numeric_limits<int>::max()};
        boxblur::RunningSum(Bytes(image), image.Data().Stride, Bytes(image), image.Data().Stride,
                            2048, 2048, 2, 1, many);
        boxblur::ThreePass(Bytes(image), image.Data().Stride, Bytes(image), image.Data().Stride,
                           2048, 2048, 2, many);
        std::exit(std::min(blur_test::ThreadsNow(), 253));
      },
      ranOnOneThread, "");
}

// Blurs on eight threads in a process where none may start when `noProcesses`, else as it
// is; 0 when the bytes are those of one thread. Root is not held to a limit on processes,
// hence the unprivileged user.
int BlursAsOnOneThread(bool noProcesses) {
  TestImage source = Random(2048, 2048, 0, 7);
  TestImage alone = source, many = source;
  const std::int32_t stride = source.Data().Stride;
  boxblur::ThreePass(Bytes(alone), stride, Bytes(alone), stride, 2048, 2048, 3,
                     boxblur::Settings{.threads = 1});
  const rlimit none{1, 1};
  if (noProcesses && (setrlimit(RLIMIT_NPROC, &none) != 0 || !test_files::BecomeUnprivileged())) {
    return 2;
  }
  boxblur::ThreePass(Bytes(many), stride, Bytes(many), stride, 2048, 2048, 3,
                     boxblur::Settings{.threads = 8});
  return blur_test::FirstDifference(many, alone).empty() ? 0 : 1;
}

// Where the system starts no thread, the library blurs the same bytes on the calling thread.
// In a fresh process, whose pool of threads is empty; ended without the leak check, which
// needs a thread.
TEST(PlainBuffers, BlurWhereTheSystemGivesNoThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(BlursAsOnOneThread(true)), ::testing::ExitedWithCode(0), "");
}

// Whatever stacks the environment asks threads to have, too large for the address space or a
// few pages, the blur's threads have stacks of their own.
TEST(PlainBuffers, BlurWhateverStacksTheEnvironmentAsksThreadsFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& [name, value] :
       {std::pair{"OMP_STACKSIZE", "100G"}, std::pair{"OMP_STACKSIZE", " 200000 m "},
        std::pair{"GOMP_STACKSIZE", "100000000"}, std::pair{"OMP_STACKSIZE", "16K"}}) {
    SCOPED_TRACE(testing::Message() << name << "=" << value);
    ASSERT_EQ(setenv(name, value, 1), 0);
    EXPECT_EXIT(std::_Exit(BlursAsOnOneThread(false)), ::testing::ExitedWithCode(0), "");
    unsetenv(name);
  }
}

}  // namespace
