#include "app/codecs/jpeg_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h uses FILE without declaring it
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "app/codecs/decode_failure.h"

namespace Gdiplus {
namespace {

// Rows asked of the library at once: one call can then hand out a whole row group of a
// subsampled file instead of a row at a time.
constexpr int kRowsAtOnce = 16;

// Beside the image itself, the library's big allocation is a progressive or multi-scan file's
// coefficients: at most 2 bytes a sample of each of 4 components at full resolution, plus the
// padding of partial MCUs along the edges, which the slack covers.
constexpr long kWorkingBytesPerPixel = 8;
constexpr long kWorkingSlackBytes = long{64} << 20;

// Why a decode stopped before its last row.
enum class Stop { None, Library, TooLarge, TooManyScans, ColourSpace, OutOfMemory };

// All that one decode shares with the library's callbacks. Trivially destructible: an error
// leaves the library's frames by longjmp, which runs no destructors.
struct Session {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  Stop stop;
  char message[JMSG_LENGTH_MAX];
  // The scans counted so far and the coefficient visits they asked for.
  int scansCounted;
  std::int64_t coefficientVisits;
};

Session& SessionOf(j_common_ptr common) { return *static_cast<Session*>(common->client_data); }

[[noreturn]] void StopDecoding(j_common_ptr common, Stop stop) {
  Session& session = SessionOf(common);
  session.stop = stop;
  std::longjmp(session.jump, 1);
}

[[noreturn]] void OnError(j_common_ptr common) {
  (*common->err->format_message)(common, SessionOf(common).message);
  StopDecoding(common, Stop::Library);
}

// Warnings (level -1: damaged or missing data) are counted as the library's own handler
// counts them; nothing is printed.
void OnMessage(j_common_ptr common, int level) {
  if (level < 0) ++common->err->num_warnings;
}

void OnOutput(j_common_ptr) {}

// Coefficients in all the blocks of the image's components.
std::int64_t CoefficientsOf(const jpeg_decompress_struct& info) {
  std::int64_t blocks = 0;
  for (int c = 0; c < info.num_components; ++c) {
    blocks += std::int64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
  }
  return blocks * DCTSIZE2;
}

// Called before each row of each scan is absorbed, the scan's header read: the scan that
// passes a limit stops the decode before its first row.
void OnProgress(j_common_ptr common) {
  const auto& info = *reinterpret_cast<j_decompress_ptr>(common);
  Session& session = SessionOf(common);
  if (info.input_scan_number == session.scansCounted) return;
  session.scansCounted = info.input_scan_number;
  // A sequential scan decodes whole blocks whatever its header says.
  const int perBlock = info.progressive_mode ? std::max(1, info.Se - info.Ss + 1) : DCTSIZE2;
  for (int i = 0; i < info.comps_in_scan; ++i) {
    const jpeg_component_info& component = *info.cur_comp_info[i];
    session.coefficientVisits +=
        std::int64_t{component.width_in_blocks} * component.height_in_blocks * perBlock;
  }
  if (info.input_scan_number > kMaxJpegScans ||
      session.coefficientVisits > kMaxJpegCoefficientPasses * CoefficientsOf(info)) {
    StopDecoding(common, Stop::TooManyScans);
  }
}

// How a stored colour space is decoded into the layer's pixels.
struct Layout {
  J_COLOR_SPACE decodedAs;
  PixelFormat format;
};

bool LayoutFor(J_COLOR_SPACE stored, Layout& layout) {
  switch (stored) {
    case JCS_GRAYSCALE:
      layout = {JCS_EXT_BGR, PixelFormat24bppRGB};
      return true;
    case JCS_YCbCr:
    case JCS_RGB:
      layout = {JCS_EXT_BGRX, PixelFormat32bppRGB};  // the library sets X to 0xFF
      return true;
    case JCS_CMYK:
    case JCS_YCCK:
      layout = {JCS_CMYK, PixelFormat32bppRGB};  // converted in place, see CmykToBgrx
      return true;
    default:
      return false;
  }
}

// The library hands out Adobe files' CMYK as stored, inverted: 255 is no ink. Each channel
// is scaled by K the way the toolkit's reader did, so such files keep their former pixels.
void CmykToBgrx(std::uint8_t* row, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x, row += 4) {
    const int c = row[0], m = row[1], y = row[2], k = row[3];
    row[0] = static_cast<std::uint8_t>(k * y / 255);
    row[1] = static_cast<std::uint8_t>(k * m / 255);
    row[2] = static_cast<std::uint8_t>(k * c / 255);
    row[3] = 0xFF;
  }
}

Stop Finish(Session& session, Stop stop) {
  jpeg_destroy_decompress(&session.info);
  return stop;
}

// The library's calls, kept in one frame that holds no object with a destructor, since an
// error anywhere in them comes back to the setjmp here. `image` belongs to the caller, who
// discards it unless this returns Stop::None.
Stop RunLibrary(Session& session, std::span<const std::uint8_t> file, std::int64_t maxPixels,
                PixelBuffer& image) {
  jpeg_decompress_struct& info = session.info;
  info.err = jpeg_std_error(&session.errors);
  session.errors.error_exit = OnError;
  session.errors.emit_message = OnMessage;
  session.errors.output_message = OnOutput;
  info.client_data = &session;
  if (setjmp(session.jump) != 0) return Finish(session, session.stop);

  jpeg_create_decompress(&info);
  session.progress.progress_monitor = OnProgress;
  info.progress = &session.progress;
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);

  const auto width = static_cast<std::int32_t>(info.image_width);
  const auto height = static_cast<std::int32_t>(info.image_height);
  if (std::int64_t{width} * height > maxPixels) return Finish(session, Stop::TooLarge);
  Layout layout;
  if (!LayoutFor(info.jpeg_color_space, layout)) return Finish(session, Stop::ColourSpace);
  info.out_color_space = layout.decodedAs;
  // The toolkit's reader decoded with these at its default quality; the same settings give
  // the same bytes.
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = TRUE;
  info.mem->max_memory_to_use = kWorkingSlackBytes + kWorkingBytesPerPixel * width * height;

  if (PixelBuffer::Allocate(width, height, layout.format, PixelBuffer::Fill::Uninitialised,
                            image) != Status::Ok) {
    return Finish(session, Stop::OutOfMemory);
  }
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    const auto first = static_cast<std::int32_t>(info.output_scanline);
    const std::int32_t count = std::min(kRowsAtOnce, height - first);
    JSAMPROW rows[kRowsAtOnce];
    for (std::int32_t i = 0; i < count; ++i) rows[i] = image.Row(first + i);
    const auto read =
        static_cast<std::int32_t>(jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count)));
    // The memory source never suspends, so no rows means the library gave up.
    if (read == 0) {
      std::strcpy(session.message, "the library stopped before the last row");
      return Finish(session, Stop::Library);
    }
    if (layout.decodedAs == JCS_CMYK) {
      for (std::int32_t i = 0; i < read; ++i) CmykToBgrx(rows[i], width);
    }
  }
  return Finish(session, Stop::None);
}

}  // namespace

Status DecodeJpeg(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
                  std::int64_t maxPixels) {
  image = PixelBuffer();
  reason.clear();
  Session session{};
  const Stop stop = RunLibrary(session, file, maxPixels, image);
  if (stop == Stop::None) {
    // 24-bit rows are padded to 4 bytes; the library writes only the pixels.
    const auto rowBytes = static_cast<std::size_t>(image.Width()) *
                          static_cast<std::size_t>(GetPixelFormatSize(image.Format()) / 8);
    const auto padding = static_cast<std::size_t>(image.Stride()) - rowBytes;
    for (std::int32_t y = 0; padding > 0 && y < image.Height(); ++y) {
      std::memset(image.Row(y) + rowBytes, 0, padding);
    }
    return Status::Ok;
  }
  image = PixelBuffer();
  switch (stop) {
    case Stop::TooLarge:
      return Fail(Status::ValueOverflow,
                  PixelLimitReason(session.info.image_width, session.info.image_height, maxPixels),
                  reason);
    case Stop::TooManyScans:
      return Fail(Status::InvalidParameter, "JPEG with too many scans", reason);
    case Stop::ColourSpace:
      return Fail(Status::InvalidParameter,
                  "JPEG of " + std::to_string(session.info.num_components) +
                      " components in an unknown colour space",
                  reason);
    case Stop::OutOfMemory:
      return Fail(Status::OutOfMemory, "out of memory", reason);
    default:
      break;
  }
  if (session.errors.msg_code == JERR_OUT_OF_MEMORY) {
    return Fail(Status::OutOfMemory, "out of memory", reason);
  }
  return Fail(Status::InvalidParameter,
              std::string("cannot decode the JPEG data: ") + session.message, reason);
}

}  // namespace Gdiplus
