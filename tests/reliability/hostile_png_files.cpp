// PNG files of the kinds that once cost gigabytes, left bytes undefined or made libpng print
// its own line: each must decode or be refused with one line, within the table's memory cap.

#include <cstdint>
#include <string_view>

#include "tests/reliability/hostile_files.h"
#include "tests/support/png_builder.h"
#include "tests/support/temporary_folder.h"

namespace reliability {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::PngChunk;
using test_support::PngImage;

// 8 x 4, every sample different.
PngImage Image(std::uint8_t bitDepth, std::uint8_t colourType, std::uint32_t channels) {
  PngImage image{8, 4, bitDepth, colourType, false, {}};
  for (std::uint32_t i = 0; i < 8 * 4 * channels; ++i) {
    image.samples.push_back(static_cast<std::uint16_t>(bitDepth == 16 ? i * 2027 : i * 7 % 256));
  }
  return image;
}

HostileFile FileOf(std::string name, Bytes bytes, Expected expected = Expected::Refused) {
  return {std::move(name),
          [bytes](const std::filesystem::path& path) { test_files::WriteFile(path, bytes); },
          expected};
}

// `count` chunks of `type`, each about 7.7 KB that inflate to 8 MB: text that libspng would
// inflate whole, and that Qt's reader held all at once.
Bytes TextBomb(const char* type, int count) {
  Bytes header = std::string_view(type) == "zTXt" ? Bytes{'k', 0, 0} : Bytes{'k', 0, 1, 0, 0, 0};
  const Bytes inflating = test_support::ZlibCompress(Bytes(std::size_t{8} << 20, 'a'));
  header.insert(header.end(), inflating.begin(), inflating.end());
  return test_support::BuildPng(
      Image(8, test_support::kPngRgb, 3),
      std::vector<PngChunk>(static_cast<std::size_t>(count), {type, header}));
}

// Built only by the row that writes it: every test program builds the whole table.
HostileFile TextBombFile(std::string name, const char* type, int count) {
  return {std::move(name),
          [type, count](const std::filesystem::path& path) {
            test_files::WriteFile(path, TextBomb(type, count));
          },
          Expected::RefusedOrDecoded};
}

Bytes WithImageData(Bytes data) {
  return test_support::PngWithData(Image(8, test_support::kPngRgb, 3), std::move(data));
}

Bytes Scanlines() { return test_support::PngScanlines(Image(8, test_support::kPngRgb, 3)); }

}  // namespace

std::vector<HostileFile> HostilePngFiles() {
  const PngImage rgb16 = Image(16, test_support::kPngRgb, 3);
  const PngImage grey = Image(8, test_support::kPngGrey, 1);
  Bytes badFilter = Scanlines();
  badFilter[0] = 5;
  Bytes shortData = Scanlines();
  shortData.resize(shortData.size() - 10);
  Bytes badAdler = test_support::ZlibCompress(Scanlines());
  badAdler.back() ^= 0xFF;
  PngImage indexed = Image(8, test_support::kPngPalette, 1);
  for (std::uint16_t& index : indexed.samples) index %= 2;
  indexed.samples[5] = 2;
  return {
      FileOf("PNG 16-bit RGB with tRNS",
             test_support::BuildPng(rgb16, {{"tRNS", {0, 0, 0x07, 0xEB, 0x0F, 0xD6}}}),
             Expected::RefusedOrDecoded),
      FileOf("PNG 8-bit grey with tRNS", test_support::BuildPng(grey, {{"tRNS", {0, 7}}}),
             Expected::RefusedOrDecoded),
      TextBombFile("PNG with 50 zTXt chunks of 8 MB each", "zTXt", 50),
      TextBombFile("PNG with 200 iTXt chunks of 8 MB each", "iTXt", 200),
      FileOf("PNG zlib stream of deflate block type 3", WithImageData({0x78, 0x01, 0x07, 0, 0})),
      FileOf("PNG filter type 5", WithImageData(test_support::ZlibCompress(badFilter))),
      FileOf("PNG image data short", WithImageData(test_support::ZlibCompress(shortData))),
      FileOf("PNG image data with a wrong Adler-32", WithImageData(badAdler)),
      FileOf("PNG palette index past the palette",
             test_support::BuildPng(indexed, {{"PLTE", {1, 2, 3, 4, 5, 6}}})),
  };
}

}  // namespace reliability
