#pragma once
// Writes small PNG files in memory from sample values, in every colour type, bit depth and
// interlace method, so that tests know each decoded pixel without another decoder. The
// pieces are separate (scanlines, zlib stream, chunks) so that a test can damage any one.
//
//   test_support::PngImage image{.width = 2, .height = 1, .bitDepth = 16, .colourType = 2,
//                                .samples = {0xFFFF, 0, 0, 0, 0x1234, 0}};
//   std::vector<std::uint8_t> file = test_support::BuildPng(image, {{"tRNS", {0, 0, 0, 0, 0, 0}}});

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test_support {

inline constexpr std::uint8_t kPngGrey = 0;
inline constexpr std::uint8_t kPngRgb = 2;
inline constexpr std::uint8_t kPngPalette = 3;
inline constexpr std::uint8_t kPngGreyAlpha = 4;
inline constexpr std::uint8_t kPngRgba = 6;

struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bitDepth = 8;
  std::uint8_t colourType = kPngRgb;
  bool interlaced = false;  // Adam7
  // Row by row, pixel by pixel, the colour type's channels (grey, RGB, palette index, grey +
  // alpha, RGBA), each below 2^bitDepth.
  std::vector<std::uint16_t> samples;
};

struct PngChunk {
  std::string type;  // four letters
  std::vector<std::uint8_t> data;
};

// The 13 bytes of IHDR.
std::vector<std::uint8_t> PngHeader(const PngImage& image);
// The uncompressed image data: every row (of every Adam7 pass) after filter byte 0.
std::vector<std::uint8_t> PngScanlines(const PngImage& image);
// A zlib stream of `bytes` at level 6.
std::vector<std::uint8_t> ZlibCompress(std::span<const std::uint8_t> bytes);

// The PNG signature, then each chunk with its length and its right CRC.
std::vector<std::uint8_t> PngOf(const std::vector<PngChunk>& chunks);

// IHDR of `image`, the `beforeData` chunks (PLTE, tRNS, text ...), one IDAT holding
// `imageData`, IEND.
std::vector<std::uint8_t> PngWithData(const PngImage& image, std::vector<std::uint8_t> imageData,
                                      const std::vector<PngChunk>& beforeData = {});
// The same with the image's own data: its scanlines compressed.
std::vector<std::uint8_t> BuildPng(const PngImage& image,
                                   const std::vector<PngChunk>& beforeData = {});

}  // namespace test_support
