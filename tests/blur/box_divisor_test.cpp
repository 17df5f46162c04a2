#include "blur/box_divisor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

namespace {

using blur::FloatBoxDivisor;
using blur::NarrowBoxDivisor;
using blur::QuotientWalkDivisor;
using blur::ReciprocalBoxDivisor;
using blur::SmallTotalDivisor;
using blur::WideBoxDivisor;

template <class Divisor>
void ExpectExactForEveryTotal(std::uint32_t box) {
  const Divisor divide(box);
  for (std::uint32_t total = 0; total <= 255 * box; ++total) {
    ASSERT_EQ(divide(static_cast<typename Divisor::Total>(total)), total / box)
        << "box " << box << ", total " << total;
  }
}

TEST(BoxDivisors, MatchDivisionForEveryTotalOfSmallBoxes) {
  // A box spans 2r + 1 pixels, so only odd sizes occur. A fatal failure in the helper leaves just
  // the helper, and the loop goes on to the next box.
  for (std::uint32_t box = 1; box <= 513; box += 2) {
    if (box <= NarrowBoxDivisor::kLargestBox) {
      ASSERT_TRUE(NarrowBoxDivisor(box).Exact()) << "box " << box;
      ExpectExactForEveryTotal<NarrowBoxDivisor>(box);
    }
    ExpectExactForEveryTotal<FloatBoxDivisor>(box);
    ExpectExactForEveryTotal<ReciprocalBoxDivisor>(box);
  }
  ExpectExactForEveryTotal<FloatBoxDivisor>(FloatBoxDivisor::kLargestBox);
}

// The reciprocals err, if at all, next to a multiple of the box, and the more so the larger
// the total: each quotient's first and last totals are the cases to check.
template <class Divisor, class Total>
void ExpectExactAtQuotientEdges(std::uint32_t box) {
  const Divisor divide(box);
  for (std::uint64_t quotient = 0; quotient <= 255; ++quotient) {
    // For box 5 and quotient 2 these are 10 and 14, the totals either side of which the quotient
    // changes.
    for (const std::uint64_t total : {quotient * box, quotient * box + (box - 1)}) {
      // Bytes cannot sum past 255 times the box, so the top quotient has only its first total. The
      // product is taken in 64 bits because it overflows 32 for the largest boxes.
      if (quotient == 255 && total > 255 * std::uint64_t{box}) continue;
      ASSERT_EQ(divide(static_cast<Total>(total)), quotient)
          << "box " << box << ", total " << total;
    }
  }
}

TEST(FloatBoxDivisor, MatchesDivisionAtQuotientEdgesOfEveryBox) {
  // Boxes up to 513 are already checked with every total by the first test.
  for (std::uint32_t box = 515; box <= FloatBoxDivisor::kLargestBox; box += 2) {
    ExpectExactAtQuotientEdges<FloatBoxDivisor, std::uint32_t>(box);
  }
}

TEST(ReciprocalBoxDivisor, MatchesDivisionAtQuotientEdgesUpToItsLargestBox) {
  for (std::uint64_t box = FloatBoxDivisor::kLargestBox + 2;
       box <= ReciprocalBoxDivisor::kLargestBox; box = box * 3 + 2) {
    ExpectExactAtQuotientEdges<ReciprocalBoxDivisor, std::uint32_t>(
        static_cast<std::uint32_t>(box | 1));
  }
  // Tripling can step over the limit, so the largest box is checked by itself.
  ExpectExactAtQuotientEdges<ReciprocalBoxDivisor, std::uint32_t>(
      ReciprocalBoxDivisor::kLargestBox);
}

TEST(WideBoxDivisor, MatchesDivisionAtQuotientEdgesUpToTheLargestRadius) {
  const std::uint32_t largest = blur::BoxSize(std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(largest, std::numeric_limits<std::uint32_t>::max());
  // The 64-bit counter can pass the largest 32-bit box and end the loop, where a 32-bit one would
  // wrap round.
  for (std::uint64_t box = ReciprocalBoxDivisor::kLargestBox + 2; box < largest;
       box = box * 3 + 2) {
    ExpectExactAtQuotientEdges<WideBoxDivisor, double>(static_cast<std::uint32_t>(box | 1));
  }
  ExpectExactAtQuotientEdges<WideBoxDivisor, double>(largest);
  ExpectExactAtQuotientEdges<WideBoxDivisor, double>(largest - 2);
}

// Where the two reciprocals' proofs have the least margin: each estimate must lie at or above
// t / d (the wide divisor's by its bias) and below (t + 1) / d, and its error grows with the
// total. So a box's worst totals are its largest multiple, 255 d, where an estimate that
// falls short shows first, and the last total with a remainder, 255 d - 1, where one that
// overshoots does; d - 1 and d are the same edges for the smallest quotient.
template <class Divisor, class Total>
::testing::AssertionResult ExactAtWorstTotals(std::uint32_t box) {
  const Divisor divide(box);
  const std::uint64_t d = box;
  for (const auto& [total, quotient] : {std::pair<std::uint64_t, std::uint64_t>{d - 1, 0},
                                       {d, 1}, {255 * d - 1, 254}, {255 * d, 255}}) {
    if (divide(static_cast<Total>(total)) != quotient) {
      return ::testing::AssertionFailure() << "box " << box << ", total " << total << " gives "
                                           << int{divide(static_cast<Total>(total))};
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ReciprocalBoxDivisor, MatchesDivisionAtTheWorstTotalsOfEveryBox) {
  for (std::uint64_t box = FloatBoxDivisor::kLargestBox + 2;
       box <= ReciprocalBoxDivisor::kLargestBox; box += 2) {
    ASSERT_TRUE((ExactAtWorstTotals<ReciprocalBoxDivisor, std::uint32_t>(
        static_cast<std::uint32_t>(box))));
  }
}

// The double's margin, 0.5 / d, is least for the largest boxes, and whether 1 / d rounds up
// or down changes from box to box: the first and the last 2^20 odd boxes of its range, and
// one odd box in 65 between them (the stride keeps moving through the low bits).
TEST(WideBoxDivisor, MatchesDivisionAtTheWorstTotalsAcrossItsRange) {
  constexpr std::uint64_t kFirst = ReciprocalBoxDivisor::kLargestBox + 2;
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint64_t kEnds = std::uint64_t{1} << 21;
  const auto check = [](std::uint64_t from, std::uint64_t to, std::uint64_t step) {
    for (std::uint64_t box = from; box <= to; box += step) {
      ASSERT_TRUE((ExactAtWorstTotals<WideBoxDivisor, double>(static_cast<std::uint32_t>(box))));
    }
  };
  check(kFirst, kFirst + kEnds, 2);
  check(kFirst + kEnds, kLast - kEnds, 130);
  check(kLast - kEnds, kLast, 2);
}

// Rows of boxes up to 4095 divide totals below 2^15 in 16 bits: every total of every box.
TEST(SmallTotalDivisor, MatchesDivisionForEveryTotalOfEveryBoxItTakes) {
  for (std::uint32_t box = 257; box <= FloatBoxDivisor::kLargestBox; box += 2) {
    const SmallTotalDivisor divide(box);
    for (std::uint32_t total = 0; total <= SmallTotalDivisor::kLargestTotal; ++total) {
      ASSERT_EQ(divide(static_cast<std::uint16_t>(total)), total / box)
          << "box " << box << ", total " << total;
    }
  }
}

// The column walk holds a remainder below the box plus a step of up to 255 in 16 bits signed:
// its largest box is the last for which d - 1 + 255 fits, and each switch between divisors
// falls between the two boxes either side of it.
TEST(WithBoxDivisor, PicksEachDivisorUpToItsLargestBoxAndNoFurther) {
  // This makes the largest box 32513, which is radius 16,256; the next odd box would need 32769.
  EXPECT_EQ(QuotientWalkDivisor<ReciprocalBoxDivisor>::kLargestBox - 1 + 255,
            std::uint32_t{std::numeric_limits<std::int16_t>::max()});
  struct Pick {
    std::int32_t radius;
    std::string divisor;
  };
  // The neighbouring radii give boxes 255 and 257, 4095 and 4097, 32513 and 32515, and 8388607 and
  // 8388609.
  for (const Pick& pick : {Pick{0, "narrow"}, Pick{127, "narrow"}, Pick{128, "walk, float rows"},
                           Pick{2047, "walk, float rows"}, Pick{2048, "walk, reciprocal rows"},
                           Pick{16'256, "walk, reciprocal rows"}, Pick{16'257, "reciprocal"},
                           Pick{4'194'303, "reciprocal"}, Pick{4'194'304, "wide"}}) {
    // Stays empty if the callback gets a type not listed below, which then fails the comparison.
    std::string picked;
    std::int32_t box = 0;
    blur::WithBoxDivisor(pick.radius, [&](const auto& divide) {
      using Divisor = std::decay_t<decltype(divide)>;
      if constexpr (std::is_same_v<Divisor, NarrowBoxDivisor>) picked = "narrow";
      if constexpr (std::is_same_v<Divisor, QuotientWalkDivisor<FloatBoxDivisor>>) {
        picked = "walk, float rows";
        box = divide.Box();
      }
      if constexpr (std::is_same_v<Divisor, QuotientWalkDivisor<ReciprocalBoxDivisor>>) {
        picked = "walk, reciprocal rows";
        box = divide.Box();
      }
      if constexpr (std::is_same_v<Divisor, ReciprocalBoxDivisor>) picked = "reciprocal";
      if constexpr (std::is_same_v<Divisor, WideBoxDivisor>) picked = "wide";
    });
    EXPECT_EQ(picked, pick.divisor) << "radius " << pick.radius;
    // Only the walk branches set the box, so it is compared for them alone: radius 2048 must give
    // 4097.
    if (picked.starts_with("walk")) {
      EXPECT_EQ(box, 2 * pick.radius + 1) << "radius " << pick.radius;
    }
  }
}

}  // namespace
