#include "app/codecs/tiff_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/codecs/decode_failure.h"
#include "app/codecs/pixel_opacity.h"
#include "app/codecs/tiff_library.h"

namespace Gdiplus {
namespace {

// The file as it grows, and where the library writes next; the library also seeks back to
// patch the header and reads back what it wrote.
struct Sink {
  std::vector<std::uint8_t>* file;
  std::uint64_t position = 0;
  bool outOfMemory = false;
};

Sink& SinkOf(thandle_t handle) { return *static_cast<Sink*>(handle); }

tmsize_t Write(thandle_t handle, void* buffer, tmsize_t size) {
  Sink& sink = SinkOf(handle);
  if (size <= 0) return 0;
  const std::uint64_t end = sink.position + static_cast<std::uint64_t>(size);
  try {
    if (end > sink.file->size()) sink.file->resize(end);
  } catch (const std::bad_alloc&) {
    sink.outOfMemory = true;
    return 0;
  }
  std::memcpy(sink.file->data() + sink.position, buffer, static_cast<std::size_t>(size));
  sink.position = end;
  return size;
}

tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
  Sink& sink = SinkOf(handle);
  if (size <= 0 || sink.position >= sink.file->size()) return 0;
  const std::uint64_t count =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(size), sink.file->size() - sink.position);
  std::memcpy(buffer, sink.file->data() + sink.position, count);
  sink.position += count;
  return static_cast<tmsize_t>(count);
}

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
  Sink& sink = SinkOf(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = sink.position;
  if (whence == SEEK_END) base = sink.file->size();
  sink.position = base + offset;
  return sink.position;
}

toff_t Size(thandle_t handle) { return SinkOf(handle).file->size(); }

int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

// The library's calls; false when one of them failed.
bool WriteImage(TIFF* tiff, const PixelBuffer& image, bool alpha) {
  const auto width = static_cast<std::uint32_t>(image.Width());
  const auto height = static_cast<std::uint32_t>(image.Height());
  const std::uint16_t samples = alpha ? 4 : 3;
  const std::uint64_t rowBytes = std::uint64_t{width} * samples;
  const auto rowsPerStrip = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(static_cast<std::uint64_t>(kTiffStripBytes) / rowBytes, 1, height));
  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) == 1 &&
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) == 1 &&
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1 &&
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) == 1;
  if (ok && alpha) {
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra) == 1;
  }
  std::vector<std::uint8_t> row;
  try {
    row.resize(static_cast<std::size_t>(rowBytes));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::size_t step = image.Format() == PixelFormat24bppRGB ? 3 : 4;
  for (std::uint32_t y = 0; ok && y < height; ++y) {
    const std::uint8_t* in = image.Row(static_cast<std::int32_t>(y));
    std::uint8_t* out = row.data();
    for (std::uint32_t x = 0; x < width; ++x, in += step, out += samples) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (alpha) out[3] = in[3];
    }
    // The library's predictor works on the row in place.
    ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
  }
  return ok && TIFFWriteDirectory(tiff) == 1;
}

}  // namespace

Status EncodeTiff(const PixelBuffer& image, std::vector<std::uint8_t>& encoded,
                  std::string& reason) {
  encoded.clear();
  if (image.Empty()) return Fail(Status::InvalidParameter, "no image to encode", reason);
  Sink sink{&encoded};
  TiffMessages messages;
  bool written = false;
  {
    const TiffFile tiff = OpenTiff("w", &sink, {Read, Write, Seek, Size, NoMap, NoUnmap}, messages);
    written = tiff && WriteImage(tiff.get(), image, !IsOpaque(image));
    // Closing flushes what is left.
  }
  if (written && !sink.outOfMemory && messages.firstError.empty()) return Status::Ok;
  encoded = std::vector<std::uint8_t>();
  if (sink.outOfMemory) return Fail(Status::OutOfMemory, "out of memory", reason);
  return Fail(Status::GenericError, "cannot write the TIFF file: " + messages.firstError, reason);
}

}  // namespace Gdiplus
