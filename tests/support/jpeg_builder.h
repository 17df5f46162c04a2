#pragma once
// Writes JPEG files in memory with libjpeg-turbo's encoder, in the forms a decoder must take
// (greyscale, chroma subsampling, progressive, restart markers, CMYK and YCCK), and reshapes
// them into hostile ones: a frame header claiming another size, a scan repeated.
//
//   std::vector<std::uint8_t> file = test_support::BuildJpeg(33, 17, {.progressive = true});
//   test_support::RepeatScan(file, 9, 1000);  // the last of 10 scans
//
// The picture is the same for every form of a size: colour gradients with a checker pattern,
// enough detail that every scan carries data (unless asked for flat). Misuse throws
// std::invalid_argument.

#include <cstdint>
#include <vector>

namespace test_support {

enum class JpegColour {
  Grey,
  YCbCr,
  Rgb,   // stored without the colour transform (an Adobe marker says so)
  Cmyk,  // Adobe CMYK, inverted as Adobe's programs store it
  Ycck,  // Adobe YCCK
};

struct JpegOptions {
  JpegColour colour = JpegColour::YCbCr;
  // The first component's sampling factors; the others are sampled 1 x 1. 2 x 2 is 4:2:0,
  // 2 x 1 4:2:2, 1 x 1 4:4:4.
  int hSampling = 2;
  int vSampling = 2;
  bool progressive = false;
  // A restart marker after this many MCUs; 0 for none.
  unsigned restartInterval = 0;
  // CMYK and YCCK only: leave out the Adobe marker.
  bool adobeMarker = true;
  // One colour everywhere in place of the picture: scans shrink to a few bytes of
  // end-of-block runs, whatever the size.
  bool flat = false;
};

std::vector<std::uint8_t> BuildJpeg(std::int32_t width, std::int32_t height,
                                    const JpegOptions& options = {});

// Writes `width` and `height` into the frame header (SOF marker) of `file`.
void SetJpegFrameSize(std::vector<std::uint8_t>& file, std::uint16_t width, std::uint16_t height);

// Inserts `copies` more copies of scan `scan` (counted from 0: its SOS header and entropy
// data) right after it. Repeated scans are a progression the standard forbids, but decoders
// take them with a warning, each one a pass over the blocks of its components.
void RepeatScan(std::vector<std::uint8_t>& file, int scan, int copies);

}  // namespace test_support
