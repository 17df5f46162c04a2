// Blurs a small image with both filters through the installed library and checks the bytes:
// three equal rows of five pixels, the middle one lit, in buffers whose rows are padded.
#include <boxblur/boxblur.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::int32_t kWidth = 5;
constexpr std::int32_t kHeight = 3;
constexpr std::ptrdiff_t kStride = 4 * (kWidth + 1);  // one pixel of padding a row
constexpr std::uint8_t kPadding = 0xEE;
using Pixel = std::array<std::uint8_t, 4>;
using Row = std::array<Pixel, kWidth>;

std::vector<std::uint8_t> Image(const Row& row) {
  const auto stride = static_cast<std::size_t>(kStride);
  std::vector<std::uint8_t> image(stride * kHeight, kPadding);
  for (std::size_t y = 0; y < kHeight; ++y) {
    for (std::size_t x = 0; x < kWidth; ++x) {
      for (std::size_t c = 0; c < 4; ++c) image[y * stride + 4 * x + c] = row[x][c];
    }
  }
  return image;
}

int failures = 0;

void Expect(const char* what, const std::vector<std::uint8_t>& got, const Row& row) {
  const std::vector<std::uint8_t> want = Image(row);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (got[i] != want[i]) {
      std::fprintf(stderr, "consumer: %s: byte %zu is %d, not %d\n", what, i, got[i], want[i]);
      ++failures;
      return;
    }
  }
}

}  // namespace

int main() {
  const std::vector<std::uint8_t> in = Image({{{0, 0, 0, 0},
                                               {0, 0, 0, 0},
                                               {90, 180, 30, 255},
                                               {0, 0, 0, 0},
                                               {0, 0, 0, 0}}});
  // Truncated means of three pixels, the columns (all alike) left as they are.
  const Row runningSum = {{{0, 0, 0, 0},
                           {30, 60, 10, 85},
                           {30, 60, 10, 85},
                           {30, 60, 10, 85},
                           {0, 0, 0, 0}}};
  // Passes of radii 1, 1 and 2, each truncating.
  const Row threePass = {{{16, 32, 5, 45},
                          {18, 36, 5, 50},
                          {18, 36, 5, 50},
                          {18, 36, 5, 50},
                          {16, 32, 5, 45}}};

  std::vector<std::uint8_t> out(in.size(), kPadding);
  boxblur::RunningSum(in.data(), kStride, out.data(), kStride, kWidth, kHeight, 1);
  Expect("running sum", out, runningSum);

  // One thread a processor: the threads library must have come with the library.
  boxblur::Settings everyThread;
  everyThread.threads = 0;
  std::vector<std::uint8_t> inPlace = in;
  boxblur::ThreePass(inPlace.data(), kStride, inPlace.data(), kStride, kWidth, kHeight, 2,
                     everyThread);
  Expect("three-pass in place", inPlace, threePass);

  // The library's exceptions must reach the caller as the standard types they are.
  try {
    boxblur::RunningSum(in.data(), kStride, out.data(), kStride, -1, kHeight, 1);
    std::fprintf(stderr, "consumer: a negative width was accepted\n");
    ++failures;
  } catch (const std::invalid_argument&) {
  }
  if (failures == 0) std::puts("consumer: ok");
  return failures == 0 ? 0 : 1;
}
