#include "tests/support/jpeg_builder.h"

#include <cstddef>
#include <cstdio>  // jpeglib.h uses FILE without declaring it
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace test_support {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Form {
  J_COLOR_SPACE input;
  int components;
  J_COLOR_SPACE stored;
};

Form FormOf(JpegColour colour) {
  switch (colour) {
    case JpegColour::Grey:
      return {JCS_GRAYSCALE, 1, JCS_GRAYSCALE};
    case JpegColour::YCbCr:
      return {JCS_RGB, 3, JCS_YCbCr};
    case JpegColour::Rgb:
      return {JCS_RGB, 3, JCS_RGB};
    case JpegColour::Cmyk:
      return {JCS_CMYK, 4, JCS_CMYK};
    case JpegColour::Ycck:
      return {JCS_CMYK, 4, JCS_YCCK};
  }
  throw std::invalid_argument("unknown JPEG colour");
}

// Sample `channel` of the picture at (x, y): smooth gradients, each channel its own
// direction, under an 8-pixel checker of small steps.
JSAMPLE SampleAt(std::int32_t x, std::int32_t y, int channel) {
  const int gradient = (channel % 2 == 0 ? x * 7 : y * 5) + channel * 40 + (x + y) * channel;
  const int checker = ((x / 8 + y / 8) % 2) * 24;
  return static_cast<JSAMPLE>((gradient + checker) % 256);
}

// Offset of the first 0xFF `code` at or after `from`; the file's size when there is none.
// The encoder stuffs every 0xFF inside entropy data with a 0x00, and no table it writes
// holds these pairs, so a match is a marker.
std::size_t FindMarker(const Bytes& file, std::uint8_t code, std::size_t from) {
  for (std::size_t i = from; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == code) return i;
  }
  return file.size();
}

}  // namespace

Bytes BuildJpeg(std::int32_t width, std::int32_t height, const JpegOptions& options) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("JPEG size must be positive");
  const Form form = FormOf(options.colour);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);  // the encoder's errors are this builder's bugs
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = form.components;
  info.in_color_space = form.input;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, form.stored);
  jpeg_set_quality(&info, 90, TRUE);
  info.comp_info[0].h_samp_factor = options.hSampling;
  info.comp_info[0].v_samp_factor = options.vSampling;
  for (int c = 1; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  info.restart_interval = options.restartInterval;
  if (!options.adobeMarker) info.write_Adobe_marker = FALSE;
  if (options.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);

  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) *
                           static_cast<std::size_t>(form.components));
  while (info.next_scanline < info.image_height) {
    const auto y = static_cast<std::int32_t>(info.next_scanline);
    for (std::int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < form.components; ++c) {
        row[static_cast<std::size_t>(x * form.components + c)] =
            options.flat ? 0x80 : SampleAt(x, y, c);
      }
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes file(buffer, buffer + size);
  std::free(buffer);
  return file;
}

void SetJpegFrameSize(Bytes& file, std::uint16_t width, std::uint16_t height) {
  // Baseline or progressive frame: length (2), precision (1), height (2), width (2).
  std::size_t frame = FindMarker(file, 0xC0, 2);
  if (frame == file.size()) frame = FindMarker(file, 0xC2, 2);
  if (frame + 9 > file.size()) throw std::invalid_argument("no JPEG frame header");
  file[frame + 5] = static_cast<std::uint8_t>(height >> 8);
  file[frame + 6] = static_cast<std::uint8_t>(height);
  file[frame + 7] = static_cast<std::uint8_t>(width >> 8);
  file[frame + 8] = static_cast<std::uint8_t>(width);
}

void RepeatScan(Bytes& file, int scan, int copies) {
  std::size_t start = FindMarker(file, 0xDA, 2);
  for (int i = 0; i < scan && start < file.size(); ++i) start = FindMarker(file, 0xDA, start + 2);
  if (start + 4 > file.size()) throw std::invalid_argument("no such JPEG scan");
  // Entropy data ends at the first marker that is neither a stuffed 0xFF (0xFF00) nor a
  // restart marker (0xFFD0 to 0xFFD7).
  std::size_t end = start + 2 + (std::size_t{file[start + 2]} << 8 | file[start + 3]);
  while (end + 1 < file.size() &&
         !(file[end] == 0xFF && file[end + 1] != 0x00 && (file[end + 1] & 0xF8) != 0xD0)) {
    ++end;
  }
  const Bytes one(file.begin() + static_cast<std::ptrdiff_t>(start),
                  file.begin() + static_cast<std::ptrdiff_t>(end));
  Bytes repeated;
  repeated.reserve(one.size() * static_cast<std::size_t>(copies));
  for (int i = 0; i < copies; ++i) repeated.insert(repeated.end(), one.begin(), one.end());
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(end), repeated.begin(), repeated.end());
}

}  // namespace test_support
