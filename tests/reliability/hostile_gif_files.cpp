// GIF files built to make a decoder allocate, loop or read past what they hold: screens over
// the pixel limit, frames far larger than their screen, data that stops early.

#include <cstdint>
#include <functional>

#include "tests/reliability/hostile_files.h"
#include "tests/support/gif_builder.h"
#include "tests/support/temporary_folder.h"

namespace reliability {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::GifFrame;
using test_support::GifLayout;

// Where the frame's flags lie in a file of Screen(): header and screen, a 2-colour map, then
// the frame's descriptor with its flags last.
constexpr std::size_t kFrameFlagsOffset = 13 + 3 * 2 + 9;

GifLayout Screen(std::uint16_t width, std::uint16_t height, GifFrame frame) {
  return {.width = width,
          .height = height,
          .globalMap = {0x204080, 0xF0E0D0},
          .frames = {std::move(frame)}};
}

// `frame` with `rows` rows of indices 0, 1, 0, 1, ... (fewer than its height: data that ends
// early).
GifFrame Frame(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
               std::size_t rows) {
  Bytes indices(rows * width);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i & 1);
  return {
      .left = left, .top = top, .width = width, .height = height, .indices = std::move(indices)};
}

HostileFile Gif(
    std::string name, const GifLayout& layout, Expected expected,
    const std::function<void(Bytes&)>& damage = [](Bytes&) {}) {
  Bytes bytes = test_support::BuildGif(layout);
  damage(bytes);
  return {std::move(name),
          [bytes](const std::filesystem::path& path) { test_files::WriteFile(path, bytes); },
          expected};
}

void Interlace(Bytes& file) { file[kFrameFlagsOffset] |= 0x40; }

GifFrame ClearedFirst(GifFrame frame, std::size_t clearCodes) {
  frame.leadingClearCodes = clearCodes;
  return frame;
}

}  // namespace

std::vector<HostileFile> HostileGifFiles() {
  return {
      // Over the pixel limit: refused before anything is allocated, however small its frame.
      Gif("GIF screen of 16383 x 16383 with a 1 x 1 frame in its corner",
          Screen(16383, 16383, Frame(16382, 16382, 1, 1, 1)), Expected::Refused),
      Gif("GIF screen of 0 x 1", Screen(0, 1, Frame(0, 0, 1, 1, 1)), Expected::Refused),
      // 4 GiB as one buffer: read a row at a time, only the one row on the screen.
      Gif("GIF frame of 65535 x 65535 on a 1 x 1 screen",
          Screen(1, 1, Frame(0, 0, 65535, 65535, 1)), Expected::RefusedOrDecoded),
      Gif("GIF frame of 65535 x 65535 without data", Screen(1, 1, Frame(0, 0, 65535, 65535, 0)),
          Expected::Refused),
      // Interlaced, the screen's second row comes after half the frame's rows.
      Gif("GIF interlaced frame of 65535 x 65535 on a 1 x 2 screen",
          Screen(1, 2, Frame(0, 0, 65535, 65535, 0)), Expected::Refused, Interlace),
      Gif("GIF frame 65535 wide on a 2 x 4096 screen", Screen(2, 4096, Frame(0, 0, 65535, 4096, 1)),
          Expected::Refused),
      Gif("GIF LZW data cut short", Screen(64, 64, Frame(0, 0, 64, 64, 64)),
          Expected::RefusedOrDecoded, [](Bytes& file) { file.resize(file.size() / 2); }),
      Gif("GIF LZW data ending early", Screen(64, 64, Frame(0, 0, 64, 64, 10)),
          Expected::RefusedOrDecoded),
      Gif("GIF frame partly outside its screen", Screen(8, 8, Frame(5, 6, 9, 9, 9)),
          Expected::RefusedOrDecoded),
      Gif("GIF frame wholly outside its screen", Screen(8, 8, Frame(60000, 60000, 9, 9, 9)),
          Expected::RefusedOrDecoded),
      // giflib clears its whole code table at each clear code: 16 KB of writes for 3 bits.
      Gif("GIF 4 x 4 frame whose data starts with 8 M clear codes",
          Screen(4, 4, ClearedFirst(Frame(0, 0, 4, 4, 4), std::size_t{8} << 20)),
          Expected::Refused),
      Gif("GIF indices past its colour map",
          Screen(8, 1,
                 {.width = 8, .height = 1, .indices = {0, 1, 2, 9, 99, 255, 1, 0}, .codeSize = 8}),
          Expected::RefusedOrDecoded),
  };
}

}  // namespace reliability
