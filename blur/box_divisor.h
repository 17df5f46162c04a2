#pragma once
// Truncating division of a window total by the box size d = 2a + 1, without a division
// instruction per pixel. A window total t is a sum of d bytes, so 0 <= t <= 255 d and every
// quotient fits a byte.

#include <algorithm>
#include <cstdint>

namespace blur {

// For boxes up to 255 pixels (radius 127), whose totals fit 16 bits, so that a vector holds
// twice as many as in 32: floor(t / d) = ((t + c) m) >> (16 + s), one 16 x 16-bit multiply
// that keeps the high half, and a shift. A 16-bit multiplier is too coarse for one rule to
// fit every box, so each box takes the first of these that is exact, the least shift s
// first: the multiplier rounded down, m = floor(2^(16 + s) / d), applied to t + 1 (c = 1);
// or rounded up, m = ceil(2^(16 + s) / d), applied to t (c = 0).
//
// The shift by s is a second multiply that keeps the high half, of 2h by 2^(15 - s), where
// h < 256 x 2^s is the first product's high half: written as a shift, the vectoriser would
// join the two shifts and redo the first multiply in 32-bit lanes. Every box up to 255 takes
// s <= 7, so 2h fits 16 bits.
//
// Exactness is checked when the divisor is made: while 2h fits 16 bits the estimate never
// falls as t grows, so it is exact for every total when it is at the first and last total
// of every quotient. The test finds an exact rule for every box up to 255 and checks every
// total of each.
class NarrowBoxDivisor {
 public:
  using Total = std::uint16_t;
  static constexpr std::uint32_t kLargestBox = 255;

  explicit NarrowBoxDivisor(std::uint32_t box) {
    for (std::uint32_t shift = 0; shift <= kLargestShift; ++shift) {
      shiftScale_ = static_cast<std::uint16_t>(1U << (15 - shift));
      const std::uint64_t scale = std::uint64_t{1} << (16 + shift);
      for (const std::uint16_t add : {std::uint16_t{1}, std::uint16_t{0}}) {
        const std::uint64_t multiplier =
            add == 1 ? std::min<std::uint64_t>(scale / box, 0xFFFF) : (scale + box - 1) / box;
        if (multiplier > 0xFFFF) continue;
        multiplier_ = static_cast<std::uint16_t>(multiplier);
        add_ = add;
        if (ExactAtQuotientEdges(box)) return;
      }
    }
    exact_ = false;
  }

  // False when no rule fits the box, which then needs another divisor.
  bool Exact() const { return exact_; }

  std::uint8_t operator()(Total total) const {
    const std::uint16_t high = MultiplyHigh(static_cast<std::uint16_t>(total + add_), multiplier_);
    return static_cast<std::uint8_t>(
        MultiplyHigh(static_cast<std::uint16_t>(high << 1), shiftScale_));
  }

 private:
  static constexpr std::uint32_t kLargestShift = 7;

  static std::uint16_t MultiplyHigh(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>((std::uint32_t{a} * b) >> 16);
  }

  bool ExactAtQuotientEdges(std::uint32_t box) const {
    const auto largest = static_cast<std::uint16_t>(255 * box + add_);
    if (MultiplyHigh(largest, multiplier_) >= 0x8000) return false;
    for (std::uint32_t quotient = 0; quotient <= 255; ++quotient) {
      const std::uint32_t low = quotient * box;
      const std::uint32_t high = quotient == 255 ? low : low + box - 1;
      if ((*this)(static_cast<Total>(low)) != quotient) return false;
      if ((*this)(static_cast<Total>(high)) != quotient) return false;
    }
    return true;
  }

  std::uint16_t multiplier_ = 0;
  std::uint16_t add_ = 0;
  std::uint16_t shiftScale_ = 0;
  bool exact_ = true;
};

// For boxes up to 4095 pixels (radius 2047): floor(t / d) = trunc(t * (1/d) + 0.5/d) in
// single precision, which vector units do with fewer steps than any integer method.
//
// Why that is exact: t < 2^20 converts exactly, and the exact value (t + 0.5) / d lies
// between q + 0.5/d and q + 1 - 0.5/d. The rounded reciprocal and product err by at most
// 256 x 2^-23 = 2^-15 together, the bias by 2^-25 and the final sum, below 256, by half an
// ulp, 2^-17: below 0.000039 in all, whether or not the compiler fuses the multiply and
// add, while 0.5/d >= 0.000122. So the sum stays strictly between q and q + 1.
class FloatBoxDivisor {
 public:
  using Total = std::uint32_t;
  static constexpr std::uint32_t kLargestBox = 4095;

  explicit FloatBoxDivisor(std::uint32_t box)
      : reciprocal_(1.0F / static_cast<float>(box)), bias_(0.5F / static_cast<float>(box)) {}

  std::uint8_t operator()(Total total) const {
    const float exact = static_cast<float>(static_cast<std::int32_t>(total));
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(exact * reciprocal_ + bias_));
  }

 private:
  float reciprocal_;
  float bias_;
};

// For boxes below 2^23 pixels: totals fit 32 bits (255 d < 2^31) and
// floor(t / d) = (t * m) >> s with m = ceil(2^s / d), where s is the least shift such that
// 2^s >= 255 d^2.
//
// Why that is exact: write t = q d + r with 0 <= r < d and let e = m d - 2^s, 0 <= e < d.
// Then t m / 2^s = q + r / d + t e / (d 2^s) <= q + (d - 1) / d + 255 (d - 1) / 2^s, which
// is below q + 1 exactly when 255 d (d - 1) < 2^s. The least such s keeps 2^s < 510 d^2, so
// m <= 510 d < 2^32 and t m < 2^64: one 32 x 32 -> 64-bit multiply per value.
class ReciprocalBoxDivisor {
 public:
  using Total = std::uint32_t;
  static constexpr std::uint64_t kLargestBox = (std::uint64_t{1} << 23) - 1;

  explicit constexpr ReciprocalBoxDivisor(std::uint32_t box) {
    const std::uint64_t bound = 255 * std::uint64_t{box} * box;
    while ((std::uint64_t{1} << shift_) < bound) ++shift_;
    multiplier_ = static_cast<std::uint32_t>((((std::uint64_t{1} << shift_) - 1) / box) + 1);
  }

  // Both factors are 32 bits wide, so that vector code can use a 32 x 32 -> 64-bit multiply.
  std::uint8_t operator()(Total total) const {
    return static_cast<std::uint8_t>((std::uint64_t{total} * std::uint64_t{multiplier_}) >> shift_);
  }

 private:
  std::uint32_t multiplier_ = 0;
  std::uint32_t shift_ = 0;
};

// For larger boxes, up to 2^32 - 1 pixels (radius INT32_MAX): totals below 2^40 are exact in
// a double, and so are their sums and differences, and the quotient is taken as for the
// float divisor, trunc(t * (1/d) + 0.5/d), now in double precision. The errors add up to
// less than 256 x 2^-52 + 2^-45 < 2^-43, while 0.5/d > 2^-33.
class WideBoxDivisor {
 public:
  using Total = double;

  explicit WideBoxDivisor(std::uint32_t box)
      : reciprocal_(1.0 / static_cast<double>(box)), bias_(0.5 / static_cast<double>(box)) {}

  std::uint8_t operator()(Total total) const {
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(total * reciprocal_ + bias_));
  }

 private:
  double reciprocal_;
  double bias_;
};

// For boxes from 257 to 32,513 pixels (radius 128 to 16,256), whose window totals need more
// than 16 bits: the column half needs no division at all. Each lane keeps its total t as a
// quotient and a remainder, t = q d + rem with 0 <= rem < d, both in 16 bits. A step adds the
// entering byte and takes away the leaving one, |delta| <= 255 < d, so rem + delta lies in
// [-255, d + 254] and one correction brings it back: rem >= d gives rem - d and q + 1, rem < 0
// gives rem + d and q - 1. The quotient is then the mean itself. rem + delta fits 16 bits
// signed while d + 254 <= 32767, hence the largest box. The column totals buffer holds one
// 32-bit Total per lane, which the column half uses as two 16-bit halves.
//
// The row half keeps its 32-bit totals and divides them by `RowDivisor`.
template <class RowDivisor>
class QuotientWalkDivisor {
 public:
  using Total = std::uint32_t;
  static constexpr bool kWalksQuotient = true;
  static constexpr std::uint32_t kLargestBox = 32767 - 254;
  static constexpr std::uint64_t kLargestRowBox = RowDivisor::kLargestBox;

  explicit QuotientWalkDivisor(std::uint32_t box)
      : rowDivisor_(box), box_(static_cast<std::int16_t>(box)) {}

  std::uint8_t operator()(Total total) const { return rowDivisor_(total); }

  std::int16_t Box() const { return box_; }

 private:
  RowDivisor rowDivisor_;
  std::int16_t box_;
};

// floor(x / d) for 0 <= x < 2^15 and odd boxes 3 <= d < 2^15, in 16-bit lanes: one multiply
// that keeps the high half by m = ceil(2^(16 + s) / d), with the least s that makes m >= 2^15,
// and the shift by s taken as NarrowBoxDivisor takes it. For an odd d the least such s keeps m
// below 2^16, s <= 14, and the high half below 2^15, so that twice it fits 16 bits.
//
// Why that is exact: with x = q d + r and e = m d - 2^(16 + s), 0 <= e < d, the estimate is
// x m / 2^(16 + s) = q + r / d + x e / (d 2^(16 + s)), below q + 1 when x e < 2^(16 + s).
// That holds for x <= m - 1, since 2^(16 + s) > (m - 1) d >= x d > x e, and m - 1 >= 2^15 - 1.
class SmallTotalDivisor {
 public:
  static constexpr std::uint32_t kLargestTotal = 0x7FFF;

  explicit SmallTotalDivisor(std::uint32_t box) {
    std::uint32_t shift = 0;
    while (((std::uint64_t{1} << (16 + shift)) + box - 1) / box < 0x8000) ++shift;
    multiplier_ = static_cast<std::uint16_t>(((std::uint64_t{1} << (16 + shift)) + box - 1) / box);
    shiftScale_ = static_cast<std::uint16_t>(1U << (15 - shift));
  }

  std::uint16_t operator()(std::uint16_t total) const {
    const std::uint16_t high = MultiplyHigh(total, multiplier_);
    return MultiplyHigh(static_cast<std::uint16_t>(high << 1), shiftScale_);
  }

 private:
  static std::uint16_t MultiplyHigh(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>((std::uint32_t{a} * b) >> 16);
  }

  std::uint16_t multiplier_ = 0;
  std::uint16_t shiftScale_ = 0;
};

// True for a divisor whose column half walks a quotient and remainder.
template <class Divisor>
inline constexpr bool kWalksQuotient = requires {
  requires Divisor::kWalksQuotient;
};

// Box size 2a + 1 for a radius a >= 0, which fits 32 bits unsigned for every int32 radius.
constexpr std::uint32_t BoxSize(std::int32_t radius) {
  return 2 * static_cast<std::uint32_t>(radius) + 1;
}

// Runs `job` with the divisor that suits a box of radius `radius` (>= 0).
template <class Job>
void WithBoxDivisor(std::int32_t radius, Job&& job) {
  const std::uint32_t box = BoxSize(radius);
  // The test finds every box up to 255 exact; the quotient walk needs boxes above 255.
  if (box <= NarrowBoxDivisor::kLargestBox) {
    job(NarrowBoxDivisor(box));
  } else if (box <= FloatBoxDivisor::kLargestBox) {
    job(QuotientWalkDivisor<FloatBoxDivisor>(box));
  } else if (box <= QuotientWalkDivisor<ReciprocalBoxDivisor>::kLargestBox) {
    job(QuotientWalkDivisor<ReciprocalBoxDivisor>(box));
  } else if (box <= ReciprocalBoxDivisor::kLargestBox) {
    job(ReciprocalBoxDivisor(box));
  } else {
    job(WideBoxDivisor(box));
  }
}

}  // namespace blur
