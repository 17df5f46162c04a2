#pragma once
// Writes small GIF files in memory, for tests of the GIF decoder and of everything that reads
// files through it. Every field of the logical screen and of each frame is the caller's,
// impossible ones included, so that a test can build any damaged file a hostile writer could.
//
//   test_support::GifLayout layout{.width = 3, .height = 2, .globalMap = {0xFF0000, 0x00FF00}};
//   layout.frames.push_back({.width = 3, .height = 2, .indices = {0, 1, 0, 1, 0, 1}});
//   std::vector<std::uint8_t> file = test_support::BuildGif(layout);
//
// Colours are 0xRRGGBB. The pixel data is LZW without compression (a clear code before the
// table would grow), so its size follows the pixel count and a cut falls where a test puts it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace test_support {

struct GifFrame {
  std::uint16_t left = 0;
  std::uint16_t top = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool interlaced = false;
  // Written padded with black to the next power of two, at least 2; empty: no local map.
  std::vector<std::uint32_t> localMap = {};
  // Colour indices of the rows in display order (an interlaced frame stores them in pass
  // order). Fewer than width x height make a stream that ends early.
  std::vector<std::uint8_t> indices = {};
  // LZW minimum code size, 2 to 8; 0 takes the bits of the frame's map (at least 2). Every
  // index must lie below 2^codeSize.
  int codeSize = 0;
  // Clear codes written before the data, each as wide as a code after a clear code.
  std::size_t leadingClearCodes = 0;
};

struct GifLayout {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  // Padded as a local map is; empty: no global map.
  std::vector<std::uint32_t> globalMap = {};
  std::uint8_t background = 0;
  // The transparent index of a graphic control extension before the first frame.
  std::optional<std::uint8_t> transparent = {};
  // Records written as they are after that extension and before the first frame.
  std::vector<std::uint8_t> beforeFrames = {};
  std::vector<GifFrame> frames = {};
};

std::vector<std::uint8_t> BuildGif(const GifLayout& layout);

}  // namespace test_support
