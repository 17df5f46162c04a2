/*
 * Packs sample values into unfiltered scanlines, compresses them with zlib and wraps the result in
 * chunks with computed lengths and CRCs. BuildPng runs the whole chain, while the steps can also
 * be called one by one with altered data in between. Plain and Adam7 images share one row packer:
 * a plain image is a single pass that starts at (0, 0) with steps of 1.
 */
#include "tests/support/png_builder.h"

#include <zlib.h>

#include <array>
#include <stdexcept>
#include <utility>

namespace test_support {
namespace {

void AppendBe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t ChannelsOf(std::uint8_t colourType) {
  switch (colourType) {
    case kPngGrey:
    case kPngPalette:
      return 1;
    case kPngGreyAlpha:
      return 2;
    case kPngRgb:
      return 3;
    case kPngRgba:
      return 4;
    default:
      throw std::invalid_argument("unknown PNG colour type");
  }
}

struct Pass {
  std::uint32_t x0, y0, dx, dy;
};
// In stored order, as x0, y0, dx, dy. Each pixel belongs to exactly one pass: (5, 0) to the sixth,
// (3, 1) to the last.
constexpr std::array<Pass, 7> kAdam7 = {{{0, 0, 8, 8},
                                         {4, 0, 8, 8},
                                         {0, 4, 4, 8},
                                         {2, 0, 4, 4},
                                         {0, 2, 2, 4},
                                         {1, 0, 2, 2},
                                         {0, 1, 1, 2}}};

// The rows of the sub-image of pixels (x0 + i dx, y0 + j dy), packed most significant bit first.
void AppendPass(const PngImage& image, const Pass& pass, std::vector<std::uint8_t>& out) {
  const std::uint32_t channels = ChannelsOf(image.colourType);
  for (std::uint32_t y = pass.y0; y < image.height; y += pass.dy) {
    // A pass without columns must leave out its filter bytes too. At width 1 the second, fourth
    // and sixth passes write nothing.
    if (pass.x0 >= image.width) return;
    out.push_back(0);
    std::uint32_t bits = 0;
    std::uint32_t pending = 0;
    for (std::uint32_t x = pass.x0; x < image.width; x += pass.dx) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        // A `samples` vector that is too short throws std::out_of_range here.
        const std::uint16_t sample =
            image.samples.at((std::size_t{y} * image.width + x) * channels + c);
        if (image.bitDepth == 16) {
          out.push_back(static_cast<std::uint8_t>(sample >> 8));
          out.push_back(static_cast<std::uint8_t>(sample));
          continue;
        }
        // At depth 2 the samples 1, 2, 3, 0 give 0x6C. A sample of 2^bitDepth or more would spill
        // into the bits of the one before it.
        pending = pending << image.bitDepth | sample;
        bits += image.bitDepth;
        // Equality is enough because the depths 1, 2, 4 and 8 divide 8, so the count cannot step
        // over it.
        if (bits == 8) {
          out.push_back(static_cast<std::uint8_t>(pending));
          bits = pending = 0;
        }
      }
    }
    // Each row ends on a whole byte, its samples at the high end: the 1-bit samples 1, 0, 1 give
    // 0xA0.
    if (bits != 0) out.push_back(static_cast<std::uint8_t>(pending << (8 - bits)));
  }
}

}  // namespace

std::vector<std::uint8_t> PngHeader(const PngImage& image) {
  std::vector<std::uint8_t> header;
  AppendBe32(header, image.width);
  AppendBe32(header, image.height);
  // The two zeros are the compression and filter methods, for which PNG defines no other value.
  header.insert(header.end(), {image.bitDepth, image.colourType, 0, 0,
                               static_cast<std::uint8_t>(image.interlaced)});
  return header;
}

std::vector<std::uint8_t> PngScanlines(const PngImage& image) {
  std::vector<std::uint8_t> rows;
  if (!image.interlaced) {
    AppendPass(image, {0, 0, 1, 1}, rows);
  } else {
    for (const Pass& pass : kAdam7) AppendPass(image, pass, rows);
  }
  return rows;
}

std::vector<std::uint8_t> ZlibCompress(std::span<const std::uint8_t> bytes) {
  // The bound covers the worst case, so the output fits. compress2 then replaces `size` with the
  // length used, and the vector is cut to it.
  uLongf size = compressBound(bytes.size());
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), bytes.size(), 6) != Z_OK)
    throw std::runtime_error("compress2");
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> PngOf(const std::vector<PngChunk>& chunks) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const PngChunk& chunk : chunks) {
    AppendBe32(png, static_cast<std::uint32_t>(chunk.data.size()));
    // The CRC covers type and data but not the length. An offset is kept rather than a pointer
    // because the inserts may reallocate `png`.
    const std::size_t typeAt = png.size();
    png.insert(png.end(), chunk.type.begin(), chunk.type.end());
    png.insert(png.end(), chunk.data.begin(), chunk.data.end());
    AppendBe32(png,
               static_cast<std::uint32_t>(crc32_z(0, png.data() + typeAt, png.size() - typeAt)));
  }
  return png;
}

std::vector<std::uint8_t> PngWithData(const PngImage& image, std::vector<std::uint8_t> imageData,
                                      const std::vector<PngChunk>& beforeData) {
  std::vector<PngChunk> chunks = {{"IHDR", PngHeader(image)}};
  chunks.insert(chunks.end(), beforeData.begin(), beforeData.end());
  // The data goes in as given, with no check that it is a zlib stream or matches the header; only
  // the chunk's CRC is made to fit.
  chunks.push_back({"IDAT", std::move(imageData)});
  chunks.push_back({"IEND", {}});
  return PngOf(chunks);
}

std::vector<std::uint8_t> BuildPng(const PngImage& image, const std::vector<PngChunk>& beforeData) {
  return PngWithData(image, ZlibCompress(PngScanlines(image)), beforeData);
}

}  // namespace test_support
