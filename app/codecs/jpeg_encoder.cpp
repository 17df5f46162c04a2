/*
 * Turns a PixelBuffer into a JPEG file in memory through libjpeg. EncodeJpeg checks the sides,
 * quality and opacity, makes a row buffer if pixels must be blended, then passes a Session to
 * RunLibrary, which sets up the compressor and feeds it rows from the top. The library's callbacks
 * find that Session through client_data: the destination ones write into the caller's vector, the
 * error one jumps back to RunLibrary's setjmp. The vector and the row buffer are therefore owned
 * outside the frames that a jump skips.
 */
#include "app/codecs/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h uses FILE without declaring it
#include <memory>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "app/codecs/decode_failure.h"
#include "app/codecs/pixel_opacity.h"

namespace Gdiplus {
namespace {

// All that one encode shares with the library's callbacks. Trivially destructible: an error
// leaves the library's frames by longjmp, which runs no destructors.
struct Session {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  std::jmp_buf jump;
  jpeg_destination_mgr destination;
  char message[JMSG_LENGTH_MAX];
  // The file, grown as the library fills it.
  std::vector<std::uint8_t>* encoded;
  // One row laid over the background, when the image needs it.
  std::uint8_t* flattened;
};

// The library requires that its error handler not return. The text is formatted before the jump,
// while the error's code and parameters are at hand, and EncodeJpeg reads it afterwards.
[[noreturn]] void OnError(j_common_ptr common) {
  auto& session = *static_cast<Session*>(common->client_data);
  (*common->err->format_message)(common, session.message);
  std::longjmp(session.jump, 1);
}

void OnMessage(j_common_ptr, int) {}
void OnOutput(j_common_ptr) {}

Session& SessionOf(j_compress_ptr info) { return *static_cast<Session*>(info->client_data); }

// The first piece of the file; each time it fills, it doubles.
constexpr std::size_t kFirstFileBytes = std::size_t{64} << 10;

void Resize(j_compress_ptr info, std::size_t bytes) {
  Session& session = SessionOf(info);
  // Taken before the vector changes size, since it is derived from the old size.
  const std::size_t used = session.encoded->size() - session.destination.free_in_buffer;
  bool grown = true;
  try {
    session.encoded->resize(bytes);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  // Raised only after the catch block has ended: the jump would otherwise leave a handler with its
  // exception still alive.
  if (!grown) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
  // Resizing may move the bytes, so the library's write pointer is taken afresh.
  session.destination.next_output_byte = session.encoded->data() + used;
  session.destination.free_in_buffer = bytes - used;
}

void StartFile(j_compress_ptr info) {
  SessionOf(info).encoded->clear();
  // With the vector empty and nothing free, Resize computes 0 bytes used and starts at the front.
  SessionOf(info).destination.free_in_buffer = 0;
  Resize(info, kFirstFileBytes);
}

boolean GrowFile(j_compress_ptr info) {
  // The library calls this only when the whole buffer is full.
  Resize(info, SessionOf(info).encoded->size() * 2);
  return TRUE;
}

// Cuts off the unfilled tail: a 65536-byte buffer with 60000 free ends as a 5536-byte file.
void EndFile(j_compress_ptr info) {
  Session& session = SessionOf(info);
  session.encoded->resize(session.encoded->size() - session.destination.free_in_buffer);
}

// c over the background by alpha a, rounded: c * a / 255 + b * (255 - a) / 255.
std::uint8_t Over(int colour, int background, int alpha) {
  // Adding 127 rounds to nearest: colour 10 over 0 at alpha 100 is 1127 / 255 = 4, where plain
  // division gives 3. Alpha 255 returns the colour exactly, alpha 0 the background.
  return static_cast<std::uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

// Reads 4 bytes a pixel (blue, green, red, alpha) and writes 3, so `out` needs width * 3 bytes.
// `background` holds blue in its low byte; its top byte is ignored.
void Flatten(const std::uint8_t* row, std::int32_t width, std::uint32_t background,
             std::uint8_t* out) {
  const int b = static_cast<int>(background & 0xFF);
  const int g = static_cast<int>((background >> 8) & 0xFF);
  const int r = static_cast<int>((background >> 16) & 0xFF);
  for (std::int32_t x = 0; x < width; ++x, row += 4, out += 3) {
    out[0] = Over(row[0], b, row[3]);
    out[1] = Over(row[1], g, row[3]);
    out[2] = Over(row[2], r, row[3]);
  }
}

// Factors are relative to the chroma components' 1 x 1: 2 x 2 for the first component leaves one
// chroma sample for every four pixels. Must run after jpeg_set_defaults, which sets factors of its
// own.
void SetSampling(jpeg_compress_struct& info, ChromaSubsampling subsampling) {
  const int h = subsampling == ChromaSubsampling::Full444 ? 1 : 2;
  const int v = subsampling == ChromaSubsampling::Both420 ? 2 : 1;
  info.comp_info[0].h_samp_factor = h;
  info.comp_info[0].v_samp_factor = v;
  for (int c = 1; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
}

// The library's calls, in one frame that holds no object with a destructor. True when the
// whole file was written.
bool RunLibrary(Session& session, const PixelBuffer& image, const JpegEncoderOptions& options,
                bool flatten) {
  jpeg_compress_struct& info = session.info;
  info.err = jpeg_std_error(&session.errors);
  session.errors.error_exit = OnError;
  session.errors.emit_message = OnMessage;
  session.errors.output_message = OnOutput;
  info.client_data = &session;
  // Set before the compressor is created, as creation itself can fail. Destroying is fine even
  // then, because the Session starts zeroed.
  if (setjmp(session.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  session.destination.init_destination = StartFile;
  session.destination.empty_output_buffer = GrowFile;
  session.destination.term_destination = EndFile;
  // Creation clears the struct apart from `err` and `client_data`, so the destination is attached
  // after it.
  info.dest = &session.destination;
  info.image_width = static_cast<JDIMENSION>(image.Width());
  info.image_height = static_cast<JDIMENSION>(image.Height());
  info.input_components = flatten || image.Format() == PixelFormat24bppRGB ? 3 : 4;
  // The fourth byte is skipped as filler, which loses nothing: a 4-byte image that is not opaque
  // is flattened to 3 first.
  info.in_color_space = info.input_components == 3 ? JCS_EXT_BGR : JCS_EXT_BGRX;
  // Needs the input colour space set above, and overwrites the settings made below, so it comes
  // first.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, options.quality, TRUE);
  SetSampling(info, options.subsampling);
  if (options.progressive) jpeg_simple_progression(&info);
  info.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const auto y = static_cast<std::int32_t>(info.next_scanline);
    // The library only reads the rows it is given.
    JSAMPROW row = const_cast<JSAMPROW>(image.Row(y));
    if (flatten) {
      Flatten(image.Row(y), image.Width(), *options.background, session.flattened);
      row = session.flattened;
    }
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Writes out what is still buffered and calls EndFile, so `encoded` has its final length on
  // return.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

Status CheckJpegEncodable(std::int64_t width, std::int64_t height, std::string& reason) {
  if (width < 1 || height < 1 || width > kMaxJpegSide || height > kMaxJpegSide) {
    return Fail(Status::ValueOverflow,
                "image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels has a side over " + std::to_string(kMaxJpegSide) +
                    " pixels, more than JPEG holds",
                reason);
  }
  return Status::Ok;
}

std::string JpegAlphaReason() {
  return "the image has pixels that are not opaque, which JPEG cannot hold: give "
         "--background COLOUR to lay them over a colour";
}

// `encoded` is emptied first, so every refusal leaves it empty. A background given with an opaque
// image has no effect.
Status EncodeJpeg(const PixelBuffer& image, const JpegEncoderOptions& options,
                  std::vector<std::uint8_t>& encoded, std::string& reason) {
  encoded.clear();
  if (image.Empty()) return Fail(Status::InvalidParameter, "no image to encode", reason);
  if (const Status status = CheckJpegEncodable(image.Width(), image.Height(), reason);
      status != Status::Ok) {
    return status;
  }
  if (options.quality < 1 || options.quality > 100) {
    return Fail(Status::InvalidParameter,
                "JPEG quality " + std::to_string(options.quality) + " is not 1 to 100", reason);
  }
  const bool opaque = IsOpaque(image);
  if (!opaque && !options.background) {
    return Fail(Status::InvalidParameter, JpegAlphaReason(), reason);
  }
  Session session{};
  const bool flatten = !opaque;
  std::unique_ptr<std::uint8_t[]> flattened;
  if (flatten) {
    flattened.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(image.Width()) * 3]);
    if (!flattened) return Fail(Status::OutOfMemory, "out of memory", reason);
    session.flattened = flattened.get();
  }
  session.encoded = &encoded;
  if (RunLibrary(session, image, options, flatten)) return Status::Ok;
  // Drops the partial file and, unlike clear(), its storage too.
  encoded = std::vector<std::uint8_t>();
  // Covers both a failed Resize and the library's own failed allocations, which raise the same
  // code.
  if (session.errors.msg_code == JERR_OUT_OF_MEMORY) {
    return Fail(Status::OutOfMemory, "out of memory", reason);
  }
  return Fail(Status::GenericError, std::string("cannot encode JPEG: ") + session.message, reason);
}

}  // namespace Gdiplus
