/*
 * Decodes the first frame of a WebP file into a canvas of 4-byte pixels. The demuxer parses the
 * container and gives the canvas size and the frame's place on it; these are checked before the
 * canvas is allocated. The frame's bitstream is then decoded straight into the canvas memory, with
 * no buffer in between, so the earlier checks are what keep the library's writes inside it. Later
 * frames of an animation are not read.
 */
#include "app/codecs/webp_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "app/codecs/decode_failure.h"

namespace Gdiplus {
namespace {

struct DemuxerDeleter {
  void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};
using Demuxer = std::unique_ptr<WebPDemuxer, DemuxerDeleter>;

// The first frame, released with the demuxer's iterator.
class FirstFrame {
 public:
  // Frame numbers start at 1 in the demuxer; 0 would ask for the last frame.
  explicit FirstFrame(const WebPDemuxer* demuxer) : found_(WebPDemuxGetFrame(demuxer, 1, &it_)) {}
  ~FirstFrame() { WebPDemuxReleaseIterator(&it_); }
  // A copy would release the same iterator twice.
  FirstFrame(const FirstFrame&) = delete;
  FirstFrame& operator=(const FirstFrame&) = delete;

  // A frame whose data is only partly there counts as not found.
  bool Found() const { return found_ != 0 && it_.complete != 0; }
  const WebPIterator& operator*() const { return it_; }

 private:
  // Must stay declared before `found_`: members are initialised in this order, and the call that
  // sets `found_` fills this one.
  WebPIterator it_{};
  int found_;
};

// Each text ends a sentence begun by the caller, as in "cannot decode the WebP frame: damaged
// data".
const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "damaged data";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "a feature the library does not support";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the data ends early";
    default:
      return "the library stopped";
  }
}

// Decodes the frame's bitstream into the canvas at the frame's offset.
Status DecodeFrame(const WebPIterator& frame, PixelBuffer& canvas, std::string& reason) {
  WebPDecoderConfig config;
  // Resets the whole structure, so it has to come before any field is set.
  if (!WebPInitDecoderConfig(&config)) {
    return Fail(Status::GenericError, "the WebP library is not the one built against", reason);
  }
  const VP8StatusCode features =
      WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &config.input);
  if (features != VP8_STATUS_OK) {
    return Fail(Status::InvalidParameter,
                std::string("cannot decode the WebP frame: ") + StatusText(features), reason);
  }
  // The output area below is measured from the container's frame size, so a bitstream of another
  // size must not reach the decoder.
  if (config.input.width != frame.width || config.input.height != frame.height) {
    return Fail(Status::InvalidParameter,
                "WebP frame of " + std::to_string(frame.width) + " x " +
                    std::to_string(frame.height) + " pixels holds an image of " +
                    std::to_string(config.input.width) + " x " +
                    std::to_string(config.input.height),
                reason);
  }
  config.options.use_threads = 1;
  config.output.colorspace = MODE_BGRA;
  // The library writes into the canvas instead of allocating, and WebPFreeDecBuffer then leaves
  // that memory alone.
  config.output.is_external_memory = 1;
  WebPRGBABuffer& rgba = config.output.u.RGBA;
  // The frame's top left pixel: offsets of 10 across and 4 down give row 4 plus 40 bytes.
  rgba.rgba = canvas.Row(frame.y_offset) + std::ptrdiff_t{4} * frame.x_offset;
  rgba.stride = canvas.Stride();
  // The last row counts only its own pixels. With a stride of 400, a frame of 30 x 20 gives 400 *
  // 19 + 120 = 7720 bytes; 20 full strides from an offset could pass the end of the canvas.
  rgba.size =
      static_cast<std::size_t>(canvas.Stride()) * static_cast<std::size_t>(frame.height - 1) +
      std::size_t{4} * static_cast<std::size_t>(frame.width);
  const VP8StatusCode decoded = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (decoded == VP8_STATUS_OUT_OF_MEMORY)
    return Fail(Status::OutOfMemory, "out of memory", reason);
  if (decoded != VP8_STATUS_OK) {
    return Fail(Status::InvalidParameter,
                std::string("cannot decode the WebP data: ") + StatusText(decoded), reason);
  }
  return Status::Ok;
}

Status Decode(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
              std::int64_t maxPixels) {
  // Only points at the caller's bytes, as do the demuxer and its frames, so `file` must stay valid
  // until decoding ends.
  const WebPData data{file.data(), file.size()};
  WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
  // The partial parser also accepts a cut-off file and reports how far it came, which lets the two
  // failures below have different messages.
  const Demuxer demuxer(WebPDemuxPartial(&data, &state));
  if (!demuxer || state == WEBP_DEMUX_PARSE_ERROR) {
    return Fail(Status::InvalidParameter, "damaged WebP container", reason);
  }
  if (state != WEBP_DEMUX_DONE) {
    return Fail(Status::InvalidParameter, "WebP file that ends early", reason);
  }
  const std::uint32_t width = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t height = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT);
  if (width == 0 || height == 0) {
    return Fail(Status::InvalidParameter, "WebP image with a side of 0 pixels", reason);
  }
  if (std::int64_t{width} * height > maxPixels) {
    return Fail(Status::ValueOverflow, PixelLimitReason(width, height, maxPixels), reason);
  }
  // Declared after the demuxer, so it is destroyed first, while the demuxer it came from still
  // exists.
  const FirstFrame frame(demuxer.get());
  if (!frame.Found()) return Fail(Status::InvalidParameter, "WebP file with no frame", reason);
  const WebPIterator& first = *frame;
  // DecodeFrame relies on these bounds for its output pointer. On a canvas 100 wide, a frame 30
  // wide at offset 80 ends at 110 and is refused. The sums are 64-bit so they cannot overflow.
  if (first.width <= 0 || first.height <= 0 || first.x_offset < 0 || first.y_offset < 0 ||
      std::int64_t{first.x_offset} + first.width > width ||
      std::int64_t{first.y_offset} + first.height > height) {
    return Fail(Status::InvalidParameter, "WebP frame outside the canvas", reason);
  }
  const bool covers =
      first.width == static_cast<int>(width) && first.height == static_cast<int>(height);
  // Canvas that the frame does not cover stays transparent, so a smaller frame needs an alpha
  // format even if it has no alpha itself. An opaque 40 x 40 frame on a 100 x 100 canvas gives
  // 32bppARGB, zeroed outside the frame.
  const bool alpha = first.has_alpha != 0 || !covers;
  const Status allocated = PixelBuffer::Allocate(
      static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
      alpha ? PixelFormat32bppARGB : PixelFormat32bppRGB,
      covers ? PixelBuffer::Fill::Uninitialised : PixelBuffer::Fill::Zeroed, image);
  if (allocated == Status::OutOfMemory) return Fail(allocated, "out of memory", reason);
  if (allocated != Status::Ok) return Fail(allocated, "cannot allocate the image", reason);
  return DecodeFrame(first, image, reason);
}

}  // namespace

// The length is tested first because the comparisons read up to byte 12. Bytes 4 to 7 hold the
// RIFF size and are not looked at.
bool LooksLikeWebp(std::span<const std::uint8_t> file) {
  return file.size() >= 12 && std::memcmp(file.data(), "RIFF", 4) == 0 &&
         std::memcmp(file.data() + 8, "WEBP", 4) == 0;
}

Status DecodeWebp(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
                  std::int64_t maxPixels) {
  // Decode can fail with `image` already allocated and partly filled, so it is run through
  // DecodeFromScratch and not called directly.
  return DecodeFromScratch(image, reason, [&] { return Decode(file, image, reason, maxPixels); });
}

}  // namespace Gdiplus
