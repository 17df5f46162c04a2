#pragma once
// Writes WebP files in memory with libwebp's own encoder and muxer, in the forms a decoder
// must take (lossy, lossless, with alpha, animations whose first frame sits inside a larger
// canvas), and reshapes them into hostile ones.
//
//   Picture picture = Picture::Filled(16, 8, 0x80FF0000);
//   std::vector<std::uint8_t> file = test_support::BuildWebp(picture, {.lossless = true});
//
// Misuse throws std::invalid_argument.

#include <cstdint>
#include <vector>

#include "tests/support/bmp_builder.h"

namespace test_support {

struct WebpOptions {
  bool lossless = false;
  // Lossy only.
  int quality = 90;
};

// `picture` as a still image; pixels with alpha below 255 give the file an alpha channel.
std::vector<std::uint8_t> BuildWebp(const Picture& picture, const WebpOptions& options = {});

struct WebpFrame {
  Picture picture;
  // Even numbers: the container stores offsets in units of two pixels.
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// An animation on a canvas of `width` x `height`, the frames in order, each lossless.
std::vector<std::uint8_t> BuildAnimatedWebp(std::int32_t width, std::int32_t height,
                                            const std::vector<WebpFrame>& frames);

// `file` (a still image) with an EXIF chunk holding `exif`, in the extended format that
// carries one.
std::vector<std::uint8_t> WithWebpExif(const std::vector<std::uint8_t>& file,
                                       const std::vector<std::uint8_t>& exif);

// The little-endian 32-bit word at `offset` set to `value`: the RIFF size at 4, a chunk's size.
void SetLittleEndian32(std::vector<std::uint8_t>& file, std::size_t offset, std::uint32_t value);

}  // namespace test_support
