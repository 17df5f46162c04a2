/*
 * Turns pictures into WebP bytes held in memory, through libwebp for the pixels and libwebpmux for
 * the container. Still images and animation frames share one encoding step, and the muxer then
 * wraps frames or metadata around those finished bitstreams. Buffers that the libraries allocate
 * are copied into vectors and released before a function returns, so callers own plain bytes. A
 * refusal by either library becomes std::invalid_argument.
 */
#include "tests/support/webp_builder.h"

#include <stdexcept>

#include <webp/encode.h>
#include <webp/mux.h>

namespace test_support {
namespace {

// B, G, R, A bytes of the picture's 0xAARRGGBB pixels.
std::vector<std::uint8_t> BgraOf(const Picture& picture) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(picture.pixels.size() * 4);
  for (const std::uint32_t pixel : picture.pixels) {
    // Lowest byte first: 0x80FF0000 gives 00, 00, FF, 80, which is blue, green, red, alpha.
    for (int shift : {0, 8, 16, 24}) bytes.push_back(static_cast<std::uint8_t>(pixel >> shift));
  }
  return bytes;
}

std::vector<std::uint8_t> Encode(const Picture& picture, const WebpOptions& options) {
  if (picture.width < 1 || picture.height < 1) throw std::invalid_argument("empty picture");
  const std::vector<std::uint8_t> bgra = BgraOf(picture);
  std::uint8_t* output = nullptr;
  // Rows are packed without padding, so the stride is width * 4. A size of 0 is the encoder's only
  // sign of failure.
  const std::size_t size =
      options.lossless
          ? WebPEncodeLosslessBGRA(bgra.data(), picture.width, picture.height, picture.width * 4,
                                   &output)
          : WebPEncodeBGRA(bgra.data(), picture.width, picture.height, picture.width * 4,
                           static_cast<float>(options.quality), &output);
  if (size == 0) throw std::invalid_argument("libwebp cannot encode the picture");
  std::vector<std::uint8_t> file(output, output + size);
  WebPFree(output);
  return file;
}

}  // namespace

std::vector<std::uint8_t> BuildWebp(const Picture& picture, const WebpOptions& options) {
  return Encode(picture, options);
}

std::vector<std::uint8_t> BuildAnimatedWebp(std::int32_t width, std::int32_t height,
                                            const std::vector<WebpFrame>& frames) {
  WebPMux* mux = WebPMuxNew();
  if (mux == nullptr) throw std::invalid_argument("no muxer");
  std::vector<std::vector<std::uint8_t>> bitstreams;
  // `ok` short-circuits: after the first refusal no further muxer call is made, yet control still
  // reaches the delete below before the throw.
  bool ok = WebPMuxSetCanvasSize(mux, width, height) == WEBP_MUX_OK;
  const WebPMuxAnimParams params{0xFFFFFFFF, 0};
  ok = ok && WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK;
  for (const WebpFrame& frame : frames) {
    bitstreams.push_back(Encode(frame.picture, {.lossless = true}));
    WebPMuxFrameInfo info{};
    info.bitstream = {bitstreams.back().data(), bitstreams.back().size()};
    info.x_offset = frame.x;
    info.y_offset = frame.y;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    // Without disposal or blending, a frame replaces its own rectangle, alpha included, and leaves
    // the rest of the canvas as it was.
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_NO_BLEND;
    ok = ok && WebPMuxPushFrame(mux, &info, 1) == WEBP_MUX_OK;
  }
  WebPData assembled{};
  ok = ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
  WebPMuxDelete(mux);
  if (!ok) throw std::invalid_argument("libwebpmux refuses the animation");
  // The assembled bytes are a separate allocation, so they outlive the deleted muxer and need
  // their own clear.
  std::vector<std::uint8_t> file(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return file;
}

std::vector<std::uint8_t> WithWebpExif(const std::vector<std::uint8_t>& file,
                                       const std::vector<std::uint8_t>& exif) {
  const WebPData image{file.data(), file.size()};
  WebPMux* mux = WebPMuxCreate(&image, 1);
  if (mux == nullptr) throw std::invalid_argument("libwebpmux cannot read the file");
  const WebPData chunk{exif.data(), exif.size()};
  WebPData assembled{};
  const bool ok = WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK &&
                  WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
  WebPMuxDelete(mux);
  if (!ok) throw std::invalid_argument("libwebpmux refuses the EXIF chunk");
  std::vector<std::uint8_t> out(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return out;
}

void SetLittleEndian32(std::vector<std::uint8_t>& file, std::size_t offset, std::uint32_t value) {
  // The whole word must fit: in a 12-byte file offset 8 passes and 9 throws.
  if (offset + 4 > file.size()) throw std::invalid_argument("offset past the file");
  // 0x01020304 is stored as 04, 03, 02, 01.
  for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace test_support
