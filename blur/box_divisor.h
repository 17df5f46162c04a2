#pragma once
// Truncating division of a window total by the box size d = 2a + 1, without a division
// instruction per pixel. A window total t is a sum of d bytes, so 0 <= t <= 255 d and every
// quotient fits a byte.

#include <cstdint>

namespace blur {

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

// Box size 2a + 1 for a radius a >= 0, which fits 32 bits unsigned for every int32 radius.
constexpr std::uint32_t BoxSize(std::int32_t radius) {
  return 2 * static_cast<std::uint32_t>(radius) + 1;
}

// Runs `job` with the divisor that suits a box of radius `radius` (>= 0).
template <class Job>
void WithBoxDivisor(std::int32_t radius, Job&& job) {
  const std::uint32_t box = BoxSize(radius);
  if (box <= FloatBoxDivisor::kLargestBox) {
    job(FloatBoxDivisor(box));
  } else if (box <= ReciprocalBoxDivisor::kLargestBox) {
    job(ReciprocalBoxDivisor(box));
  } else {
    job(WideBoxDivisor(box));
  }
}

}  // namespace blur
