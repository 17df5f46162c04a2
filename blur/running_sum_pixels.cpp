#include "blur/running_sum_pixels.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "blur/banded_columns.h"
#include "blur/box_divisor.h"
#include "blur/box_line.h"
#include "blur/pixel_address.h"

namespace blur {
namespace {

// A buffer for each thread, all allocated before any thread starts, so that running out of
// memory raises in the calling thread before any byte has changed.
class PerThreadBuffers {
 public:
  PerThreadBuffers(int threads, std::size_t bytesEach)
      : bytesEach_(bytesEach), bytes_(static_cast<std::size_t>(threads) * bytesEach) {}

  std::uint8_t* Mine() {
    return bytes_.data() + static_cast<std::size_t>(omp_get_thread_num()) * bytesEach_;
  }

 private:
  std::size_t bytesEach_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

void RunningSumBlurPixels(const Gdiplus::BitmapData& data, std::int32_t a, std::int32_t b,
                          int threads) {
  const auto w = static_cast<std::int32_t>(data.Width);
  const auto h = static_cast<std::int32_t>(data.Height);
  if (a <= 0 || b <= 0 || w <= 0 || h <= 0) return;
  threads = std::max(threads, 1);

  const std::size_t rowBytes = static_cast<std::size_t>(w) * kBytesPerPixel;
  // A row is blurred from a copy of itself, since its leaving pixels are read after they
  // have been overwritten.
  PerThreadBuffers rowCopies(threads, rowBytes);
  PerThreadBuffers rings(threads, static_cast<std::size_t>(StripLayout(w, threads).WidestLanes()) *
                                      static_cast<std::size_t>(InPlaceRingRows(a, h)));

  WithBoxDivisor(a, [&](const auto& divide) {
    using Total = typename std::decay_t<decltype(divide)>::Total;
    auto blurRow = [&](std::int64_t y) {
      std::uint8_t* row = PixelAddress(data, static_cast<std::int32_t>(y), 0);
      std::uint8_t* copy = rowCopies.Mine();
      for (std::int32_t pass = 0; pass < b; ++pass) {
        std::memcpy(copy, row, rowBytes);
        BlurLine(copy, row, w, a, divide);
      }
    };
    // In place, a band cannot start below rows that another band has overwritten: the
    // columns are shared out in strips alone, fresh only at row 0, where the kernel starts.
    auto blurColumns = [&](StripTotals<Total>& totals, const StripLayout& strips, std::int32_t s,
                           std::int64_t from, std::int64_t to, bool /*fresh*/) {
      BlurStripRowsInPlace(totals, strips.Of(data, s, h), rings.Mine(), a, from, to, divide);
    };
    // The first pass over the columns takes each row as soon as its b row passes are done;
    // the later ones find every row ready. Columns are independent, so passing over a strip
    // b times in a row would give the same bytes; one pass at a time keeps memory streaming.
    MakeRowsAndSlideColumns<Total>(w, h, a, threads, blurRow, blurColumns);
    auto rowReady = [](std::int64_t) {};
    for (std::int32_t pass = 1; pass < b; ++pass) {
      MakeRowsAndSlideColumns<Total>(w, h, a, threads, rowReady, blurColumns);
    }
  });
}

}  // namespace blur
