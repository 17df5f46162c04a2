/*
 * Turns a pixel buffer into an in-memory TIFF in two stages. First the image is cut into strips,
 * which a team of threads converts, differences and compresses into separate vectors. Then one
 * thread passes the finished strips to libtiff, whose file access goes through callbacks that
 * treat the output vector as a seekable file. The layout worked out at the start is shared by both
 * stages, so the tags written always match the strips. Success can be judged only after the
 * library has closed the file, because closing may still write.
 */
#include "app/codecs/tiff_encoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include <zlib.h>

#include "app/codecs/decode_failure.h"
#include "app/codecs/pixel_opacity.h"
#include "app/codecs/tiff_library.h"
#include "app/threads/thread_team.h"

namespace Gdiplus {
namespace {

// The file as it grows, and where the library writes next; the library also seeks back to
// patch the header and reads back what it wrote.
struct Sink {
  std::vector<std::uint8_t>* file;
  std::uint64_t position = 0;
  // Set once growing `file` has failed, so EncodeTiff can tell lack of memory from the library's
  // other errors.
  bool outOfMemory = false;
};

Sink& SinkOf(thandle_t handle) { return *static_cast<Sink*>(handle); }

tmsize_t Write(thandle_t handle, void* buffer, tmsize_t size) {
  Sink& sink = SinkOf(handle);
  if (size <= 0) return 0;
  const std::uint64_t end = sink.position + static_cast<std::uint64_t>(size);
  try {
    // The file grows only when a write passes its end; patching the header overwrites bytes in
    // place.
    if (end > sink.file->size()) sink.file->resize(end);
  } catch (const std::bad_alloc&) {
    // The exception must not travel through the C library that called this, so it becomes a flag
    // and a short write.
    sink.outOfMemory = true;
    return 0;
  }
  std::memcpy(sink.file->data() + sink.position, buffer, static_cast<std::size_t>(size));
  sink.position = end;
  return size;
}

tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
  Sink& sink = SinkOf(handle);
  // Past the end nothing is read; this test also keeps the subtraction below from wrapping.
  if (size <= 0 || sink.position >= sink.file->size()) return 0;
  const std::uint64_t count =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(size), sink.file->size() - sink.position);
  std::memcpy(buffer, sink.file->data() + sink.position, count);
  sink.position += count;
  return static_cast<tmsize_t>(count);
}

// A negative offset arrives as a large unsigned value and the addition wraps back: from position
// 100, an offset of -8 gives 92.
toff_t Seek(thandle_t handle, toff_t offset, int whence) {
  Sink& sink = SinkOf(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = sink.position;
  if (whence == SEEK_END) base = sink.file->size();
  sink.position = base + offset;
  return sink.position;
}

toff_t Size(thandle_t handle) { return SinkOf(handle).file->size(); }

// Returning 0 says that the file cannot be mapped, which leaves the library with the read and
// write callbacks.
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

// The layout of the file's strips.
struct Strips {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samples = 0;
  std::uint64_t rowBytes = 0;
  std::uint32_t rowsPerStrip = 0;
  std::uint32_t count = 0;
};

// Needs at least one pixel, since the row size is a divisor. An opaque image of 1000 x 600 has
// rows of 3000 bytes, so 262144 / 3000 gives 87 rows per strip and 7 strips, the last one holding
// 78 rows.
Strips StripsOf(const PixelBuffer& image, bool alpha) {
  Strips strips;
  strips.width = static_cast<std::uint32_t>(image.Width());
  strips.height = static_cast<std::uint32_t>(image.Height());
  strips.samples = alpha ? 4 : 3;
  strips.rowBytes = std::uint64_t{strips.width} * strips.samples;
  // A row longer than the strip target would give 0 rows, so the lower bound keeps one; the upper
  // bound keeps a small image in a single strip.
  strips.rowsPerStrip = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
      static_cast<std::uint64_t>(kTiffStripBytes) / strips.rowBytes, 1, strips.height));
  strips.count = (strips.height + strips.rowsPerStrip - 1) / strips.rowsPerStrip;
  return strips;
}

// Strip `index` of `image` as the file stores it: R, G, B (and A) samples, each row run
// through the horizontal predictor (each sample less the same sample of the pixel before),
// then a zlib stream at zlib's default level, as libtiff's deflate codec writes it.
bool CompressStrip(const PixelBuffer& image, const Strips& strips, std::uint32_t index,
                   std::vector<std::uint8_t>& samples, std::vector<std::uint8_t>& compressed) {
  const std::uint32_t first = index * strips.rowsPerStrip;
  // The last strip takes just the rows that are left.
  const std::uint32_t rows = std::min(strips.rowsPerStrip, strips.height - first);
  const std::size_t step = image.Format() == PixelFormat24bppRGB ? 3 : 4;
  const std::size_t channels = strips.samples;
  samples.resize(static_cast<std::size_t>(strips.rowBytes) * rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* in = image.Row(static_cast<std::int32_t>(first + r));
    std::uint8_t* row = samples.data() + static_cast<std::size_t>(strips.rowBytes) * r;
    std::uint8_t* out = row;
    for (std::uint32_t x = 0; x < strips.width; ++x, in += step, out += channels) {
      // Pixels lie in memory as B, G, R, so the outer two are swapped.
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      // Four samples need a 4-byte source pixel; with a step of 3 this byte would belong to the
      // next pixel.
      if (channels == 4) out[3] = in[3];
    }
    // Runs from right to left so that the sample subtracted is still the original one. Red values
    // 10, 13, 11 become 10, 3, 254, the last wrapping modulo 256. The first pixel stays as it is.
    for (std::size_t i = static_cast<std::size_t>(strips.rowBytes) - 1; i >= channels; --i) {
      row[i] = static_cast<std::uint8_t>(row[i] - row[i - channels]);
    }
  }
  // With room for the worst case, compress2 cannot fail for lack of output space; `size` then
  // comes back as the real length.
  uLongf size = compressBound(static_cast<uLong>(samples.size()));
  compressed.resize(size);
  if (compress2(compressed.data(), &size, samples.data(), static_cast<uLong>(samples.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return false;
  }
  compressed.resize(size);
  // All strips are held at once, so the unused worst-case room of each is given back.
  compressed.shrink_to_fit();
  return true;
}

// Every strip compressed, on a team of threads taking strips in turn; false when memory ran
// out.
bool CompressStrips(const PixelBuffer& image, const Strips& strips,
                    std::vector<std::vector<std::uint8_t>>& compressed) {
  try {
    // Sized before the threads start and not resized while they run, so each thread can fill its
    // own element without a lock.
    compressed.resize(strips.count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::atomic<std::uint32_t> next{0};
  std::atomic<bool> failed{false};
  const int members = static_cast<int>(std::min<std::uint32_t>(
      static_cast<std::uint32_t>(system_threads::Processors()), strips.count));
  // The members use this function's locals by reference, so the team must have finished before the
  // result is read.
  system_threads::RunTeam(members, [&](const system_threads::TeamMember&) {
    // One buffer per member, reused from strip to strip.
    std::vector<std::uint8_t> samples;
    try {
      // The atomic increment hands each index to one member only. A failure anywhere stops the
      // others before their next strip.
      for (std::uint32_t index; !failed && (index = next++) < strips.count;) {
        if (!CompressStrip(image, strips, index, samples, compressed[index])) failed = true;
      }
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  });
  return !failed;
}

// The library's calls, which lay the compressed strips out; false when one of them failed.
bool WriteImage(TIFF* tiff, const Strips& strips,
                const std::vector<std::vector<std::uint8_t>>& compressed) {
  // The chain stops at the first refused tag. Compression is set before the predictor, because
  // libtiff knows the predictor tag only once a codec that uses it is chosen.
  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, strips.width) == 1 &&
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, strips.height) == 1 &&
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, strips.samples) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1 &&
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, strips.rowsPerStrip) == 1;
  if (ok && strips.samples == 4) {
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra) == 1;
  }
  for (std::uint32_t index = 0; ok && index < strips.count; ++index) {
    const std::vector<std::uint8_t>& strip = compressed[index];
    const auto size = static_cast<tmsize_t>(strip.size());
    // The library only reads the bytes it is given.
    ok = TIFFWriteRawStrip(tiff, index, const_cast<std::uint8_t*>(strip.data()), size) == size;
  }
  return ok && TIFFWriteDirectory(tiff) == 1;
}

}  // namespace

Status EncodeTiff(const PixelBuffer& image, std::vector<std::uint8_t>& encoded,
                  std::string& reason) {
  encoded.clear();
  if (image.Empty()) return Fail(Status::InvalidParameter, "no image to encode", reason);
  const Strips strips = StripsOf(image, !IsOpaque(image));
  std::vector<std::vector<std::uint8_t>> compressed;
  if (!CompressStrips(image, strips, compressed)) {
    return Fail(Status::OutOfMemory, "out of memory", reason);
  }
  Sink sink{&encoded};
  // Declared before the file, as is `sink`, because closing the file can still use both.
  TiffMessages messages;
  bool written = false;
  {
    const TiffFile tiff = OpenTiff("w", &sink, {Read, Write, Seek, Size, NoMap, NoUnmap}, messages);
    written = tiff && WriteImage(tiff.get(), strips, compressed);
    // Closing flushes what is left.
  }
  // The library can report an error while closing, after WriteImage has succeeded, so all three
  // signs are checked here, outside the file's scope.
  if (written && !sink.outOfMemory && messages.firstError.empty()) return Status::Ok;
  // Assigning a new vector also releases the memory of the partial file, which clear() would keep.
  encoded = std::vector<std::uint8_t>();
  // Tested first, since a write that ran out of memory usually leaves a library error behind as
  // well.
  if (sink.outOfMemory) return Fail(Status::OutOfMemory, "out of memory", reason);
  return Fail(Status::GenericError, "cannot write the TIFF file: " + messages.firstError, reason);
}

}  // namespace Gdiplus
