#pragma once
// What the codec tests share: decoding through the installed codec, reading pixels back as
// 0xAARRGGBB, files written by the toolkit itself, and a look at every decoded byte.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <QImage>

#include "app/imaging/pixel_buffer.h"
#include "tests/support/png_builder.h"

namespace codec_test {

struct Decoded {
  Gdiplus::Status status = Gdiplus::Status::GenericError;
  Gdiplus::PixelBuffer image;
  std::string reason;
};

Decoded Decode(std::span<const std::uint8_t> file);

// The pixel at (x, y) as 0xAARRGGBB; formats without alpha read opaque.
std::uint32_t PixelAt(const Gdiplus::PixelBuffer& image, std::int32_t x, std::int32_t y);

// Branches on every byte of every row, so that memcheck reports any undefined pixel at this
// call; returns a sum that callers may ignore.
std::uint64_t TouchEveryPixel(const Gdiplus::PixelBuffer& image);

// `image` encoded by the toolkit's own writer for `format` ("png", "jpeg").
std::vector<std::uint8_t> Encode(const QImage& image, const char* format);

// 64 x 64 JPEG of colour gradients: enough entropy data that a cut can fall inside it.
std::vector<std::uint8_t> GradientJpeg();

// 3 x 2 GIF, six colours, no transparency: red, lime, blue / white, black, grey 128.
std::vector<std::uint8_t> OpaqueGif();
// 2 x 1 GIF: transparent, blue.
std::vector<std::uint8_t> TransparentGif();

// 3 x 2 PNG, 8-bit RGB, Adam7 interlaced, the colours of OpaqueGif.
std::vector<std::uint8_t> InterlacedPng();

using test_support::PngChunk;
using test_support::PngOf;

// A PNG header claiming width x height pixels, with no pixel data at all.
std::vector<std::uint8_t> PngClaiming(std::int32_t width, std::int32_t height);

// The chunks of a PNG file of 8-bit RGB, every pixel black, rows stored with no filter:
// IHDR, one IDAT, IEND. Small on disk whatever its size in pixels.
std::vector<PngChunk> BlackPngChunks(std::int32_t width, std::int32_t height);
std::vector<std::uint8_t> BlackPng(std::int32_t width, std::int32_t height);

}  // namespace codec_test
