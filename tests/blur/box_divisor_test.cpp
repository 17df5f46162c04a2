#include "blur/box_divisor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using blur::FloatBoxDivisor;
using blur::NarrowBoxDivisor;
using blur::ReciprocalBoxDivisor;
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
    for (const std::uint64_t total : {quotient * box, quotient * box + (box - 1)}) {
      if (quotient == 255 && total > 255 * std::uint64_t{box}) continue;
      ASSERT_EQ(divide(static_cast<Total>(total)), quotient)
          << "box " << box << ", total " << total;
    }
  }
}

TEST(FloatBoxDivisor, MatchesDivisionAtQuotientEdgesOfEveryBox) {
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
  ExpectExactAtQuotientEdges<ReciprocalBoxDivisor, std::uint32_t>(
      ReciprocalBoxDivisor::kLargestBox);
}

TEST(WideBoxDivisor, MatchesDivisionAtQuotientEdgesUpToTheLargestRadius) {
  const std::uint32_t largest = blur::BoxSize(std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(largest, std::numeric_limits<std::uint32_t>::max());
  for (std::uint64_t box = ReciprocalBoxDivisor::kLargestBox + 2; box < largest;
       box = box * 3 + 2) {
    ExpectExactAtQuotientEdges<WideBoxDivisor, double>(static_cast<std::uint32_t>(box | 1));
  }
  ExpectExactAtQuotientEdges<WideBoxDivisor, double>(largest);
  ExpectExactAtQuotientEdges<WideBoxDivisor, double>(largest - 2);
}

}  // namespace
