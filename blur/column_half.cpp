#include "blur/column_half.h"

#include <cstring>

#include "app/imaging/streaming_copy.h"
#include "blur/box_divisor.h"
#include "blur/vector_clones.h"
#include "blur/window_start.h"

namespace blur {
namespace {

template <class Total>
void AddRow(Total* __restrict total, const std::uint8_t* __restrict add, std::int32_t lanes) {
  for (std::int32_t l = 0; l < lanes; ++l) total[l] = static_cast<Total>(total[l] + add[l]);
}

// Sets `total` to the window totals of row `at`, reading `row(y)` for row y, and writes row
// `at`'s means to `out`. Window positions past an end count copies of the end row.
template <class Divisor, class RowAt>
void StartTotals(typename Divisor::Total* __restrict total, const RowAt& row, std::int32_t lanes,
                 std::int64_t height, std::int64_t radius, std::int64_t at, std::uint8_t* out,
                 const Divisor& divide) {
  using Total = typename Divisor::Total;
  const WindowStart start(at, radius, height);
  // A window counts copies only of an end it reaches, which is then its top or bottom row:
  // reading those rather than the ends reads only the window's own rows, which a ring of
  // rows made band by band holds by then (the last row may not have been made yet).
  const std::uint8_t* first = row(start.top);
  const std::uint8_t* last = row(start.bottom);
  for (std::int32_t l = 0; l < lanes; ++l) total[l] = start.TotalOf(first[l], last[l], Total{0});
  for (std::int64_t p = start.top; p <= start.bottom; ++p) AddRow(total, row(p), lanes);
  for (std::int32_t l = 0; l < lanes; ++l) out[l] = divide(total[l]);
}

template <class Divisor>
void SlideRow(typename Divisor::Total* __restrict total, const std::uint8_t* __restrict entering,
              const std::uint8_t* __restrict leaving, std::uint8_t* __restrict out,
              std::int32_t lanes, const Divisor& divide) {
  using Total = typename Divisor::Total;
  for (std::int32_t l = 0; l < lanes; ++l) {
    // Totals narrower than int wrap around in between and come back in range.
    total[l] = static_cast<Total>(total[l] + static_cast<Total>(entering[l]) -
                                  static_cast<Total>(leaving[l]));
    out[l] = divide(total[l]);
  }
}

// The quotient walk's view of the totals: the quotients in the first `lanes` halves, the
// remainders in the next. The buffer is made of Totals, hence halves that may alias them.
typedef std::uint16_t QuotientLane __attribute__((may_alias));
typedef std::int16_t RemainderLane __attribute__((may_alias));

struct QuotientWalk {
  QuotientLane* quotient;
  RemainderLane* remainder;

  template <class Total>
  QuotientWalk(Total* totals, std::int32_t lanes)
      : quotient(reinterpret_cast<QuotientLane*>(totals)),
        remainder(reinterpret_cast<RemainderLane*>(totals) + lanes) {}
};

// Adds a row of bytes to the walk: each byte is at most 255 < d, so one carry keeps every
// remainder below d.
inline void AddRowToWalk(QuotientLane* __restrict quotient, RemainderLane* __restrict remainder,
                         const std::uint8_t* __restrict add, std::int32_t lanes, std::int16_t box) {
  for (std::int32_t l = 0; l < lanes; ++l) {
    const auto moved = static_cast<std::int16_t>(remainder[l] + add[l]);
    const bool over = moved >= box;
    remainder[l] = static_cast<std::int16_t>(moved - (over ? box : std::int16_t{0}));
    quotient[l] = static_cast<std::uint16_t>(quotient[l] + over);
  }
}

// As StartTotals, with the window's rows added to the walk: only the end copies are summed
// in 32 bits, below 255 d, and split by the divisor.
template <class Divisor, class RowAt>
void StartWalk(const QuotientWalk& walk, const RowAt& row, std::int32_t lanes, std::int64_t height,
               std::int64_t radius, std::int64_t at, std::uint8_t* out, const Divisor& divide) {
  using Total = typename Divisor::Total;
  const std::int16_t box = divide.Box();
  const WindowStart start(at, radius, height);
  const std::uint8_t* first = row(start.top);
  const std::uint8_t* last = row(start.bottom);
  for (std::int32_t l = 0; l < lanes; ++l) {
    const Total copies = start.TotalOf(first[l], last[l], Total{0});
    const std::uint8_t quotient = divide(copies);
    walk.quotient[l] = quotient;
    walk.remainder[l] = static_cast<std::int16_t>(copies - Total{quotient} * Total(box));
  }
  for (std::int64_t p = start.top; p <= start.bottom; ++p) {
    AddRowToWalk(walk.quotient, walk.remainder, row(p), lanes, box);
  }
  for (std::int32_t l = 0; l < lanes; ++l) out[l] = static_cast<std::uint8_t>(walk.quotient[l]);
}

// The corrections are kept as masks of all ones (-1) or zeros, which is what a vector compare
// gives: said as selects instead, they come out as chains of blends.
inline void WalkRow(QuotientLane* __restrict quotient, RemainderLane* __restrict remainder,
                    const std::uint8_t* __restrict entering, const std::uint8_t* __restrict leaving,
                    std::uint8_t* __restrict out, std::int32_t lanes, std::int16_t box) {
  const auto highest = static_cast<std::int16_t>(box - 1);
  for (std::int32_t l = 0; l < lanes; ++l) {
    const auto moved = static_cast<std::int16_t>(remainder[l] + entering[l] - leaving[l]);
    const auto over = static_cast<std::int16_t>(-static_cast<std::int16_t>(moved > highest));
    const auto under = static_cast<std::int16_t>(-static_cast<std::int16_t>(moved < 0));
    remainder[l] = static_cast<std::int16_t>(moved - (over & box) + (under & box));
    const auto mean = static_cast<std::uint16_t>(quotient[l] - over + under);
    quotient[l] = mean;
    out[l] = static_cast<std::uint8_t>(mean);
  }
}

// The start and the slide of one column half, by window totals or by the quotient walk.
template <class Divisor>
class ColumnSlide {
 public:
  ColumnSlide(typename Divisor::Total* totals, std::int32_t lanes, const Divisor& divide)
      : totals_(totals), lanes_(lanes), divide_(divide) {}

  template <class RowAt>
  void Start(const RowAt& row, std::int64_t height, std::int64_t radius, std::int64_t at,
             std::uint8_t* out) const {
    if constexpr (kWalksQuotient<Divisor>) {
      StartWalk(QuotientWalk(totals_, lanes_), row, lanes_, height, radius, at, out, divide_);
    } else {
      StartTotals(totals_, row, lanes_, height, radius, at, out, divide_);
    }
  }

  void Slide(const std::uint8_t* entering, const std::uint8_t* leaving, std::uint8_t* out) const {
    if constexpr (kWalksQuotient<Divisor>) {
      const QuotientWalk walk(totals_, lanes_);
      WalkRow(walk.quotient, walk.remainder, entering, leaving, out, lanes_, divide_.Box());
    } else {
      SlideRow(totals_, entering, leaving, out, lanes_, divide_);
    }
  }

 private:
  typename Divisor::Total* totals_;
  std::int32_t lanes_;
  Divisor divide_;  // a copy, which stores through `out` cannot alias
};

}  // namespace

template <class Divisor>
BLUR_VECTOR_CLONES void ColumnHalf(typename Divisor::Total* __restrict totals, const Strip& in,
                                   const Strip& out, std::int32_t a, std::int64_t start,
                                   std::int64_t from, std::int64_t to, const Divisor& divideIn) {
  const ColumnSlide<Divisor> slide(totals, in.lanes, divideIn);
  const std::int64_t height = in.height;
  const std::int64_t radius = a;
  auto row = [&in](std::int64_t y) -> const std::uint8_t* { return in.Row(y); };
  // A streamed row is made in the room after the totals, in the first-level cache.
  std::uint8_t* staged = reinterpret_cast<std::uint8_t*>(totals + in.lanes);
  auto means = [&out, staged](std::int64_t y) { return out.streamed ? staged : out.Row(y); };
  auto place = [&out, staged](std::int64_t y) {
    if (out.streamed) Gdiplus::StreamBytes(out.Row(y), staged, static_cast<std::size_t>(out.lanes));
  };
  if (from == start && from < to) {
    slide.Start(row, height, radius, start, means(start));
    place(start);
    ++from;
  }
  for (std::int64_t y = from; y < to; ++y) {
    slide.Slide(in.Row(std::min(y + radius, height - 1)),
                in.Row(std::max<std::int64_t>(y - radius - 1, 0)), means(y));
    place(y);
  }
}

template <class Divisor>
BLUR_VECTOR_CLONES void ColumnHalfInPlace(typename Divisor::Total* totals, const Strip& strip,
                                          std::uint8_t* ring, std::int32_t a, std::int64_t from,
                                          std::int64_t to, const Divisor& divideIn) {
  const ColumnSlide<Divisor> slide(totals, strip.lanes, divideIn);
  const std::int64_t height = strip.height;
  const std::int64_t radius = a;
  const std::int64_t ringRows = InPlaceRingRows(a, strip.height);
  const std::int32_t lanes = strip.lanes;
  auto row = [&strip](std::int64_t y) -> const std::uint8_t* { return strip.Row(y); };
  // Row 0 stays in slot 0 while it can still leave; a ring of two rows is that slot and one
  // for the current row.
  const bool wraps = ringRows == radius + 2;
  auto kept = [ring, ringRows, lanes, wraps](std::int64_t y) {
    return ring + (wraps ? y % ringRows : std::min<std::int64_t>(y, 1)) * lanes;
  };
  const auto bytes = static_cast<std::size_t>(lanes);

  // Row y's old bytes go to the ring just before row y is overwritten. The leaving row
  // y - a - 1 was kept a + 1 rows ago, and a ring of a + 2 rows has not reused its slot
  // since. When the window is higher than the strip, every leaving row is row 0 and every
  // entering row the last, which is read from the ring only once it is the current row.
  if (from == 0) {
    std::memcpy(kept(0), strip.Row(0), bytes);
    slide.Start(row, height, radius, 0, strip.Row(0));
    from = 1;
  }
  for (std::int64_t y = from; y < to; ++y) {
    std::memcpy(kept(y), strip.Row(y), bytes);
    const std::int64_t entering = std::min(y + radius, height - 1);
    slide.Slide(entering == y ? kept(y) : strip.Row(entering),
                kept(std::max<std::int64_t>(y - radius - 1, 0)), strip.Row(y));
  }
}

#define BLUR_INSTANTIATE_STRIP_KERNELS(Divisor)                                                \
  template void ColumnHalf<Divisor>(Divisor::Total*, const Strip&, const Strip&, std::int32_t, \
                                    std::int64_t, std::int64_t, std::int64_t, const Divisor&); \
  template void ColumnHalfInPlace<Divisor>(Divisor::Total*, const Strip&, std::uint8_t*,       \
                                           std::int32_t, std::int64_t, std::int64_t,           \
                                           const Divisor&);
BLUR_INSTANTIATE_STRIP_KERNELS(NarrowBoxDivisor)
BLUR_INSTANTIATE_STRIP_KERNELS(QuotientWalkDivisor<FloatBoxDivisor>)
BLUR_INSTANTIATE_STRIP_KERNELS(QuotientWalkDivisor<ReciprocalBoxDivisor>)
BLUR_INSTANTIATE_STRIP_KERNELS(ReciprocalBoxDivisor)
BLUR_INSTANTIATE_STRIP_KERNELS(WideBoxDivisor)
#undef BLUR_INSTANTIATE_STRIP_KERNELS

}  // namespace blur
