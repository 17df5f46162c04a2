/*
 * Takes one image from input to output: read the encoded bytes, decode and turn them, blur the
 * pixels, encode the result and write it. Run sets up the progress line and calls Work, which goes
 * through the stages in order and stops at the first that returns a Failure. Run then prints that
 * failure's message and returns its status. The bitmap moves between stages in a unique_ptr, and
 * large buffers are dropped early where possible to keep peak memory down. The output file is
 * committed last, once its bytes have been accepted.
 */
#include "cli/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iomanip>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/codecs/bmp_encoder.h"
#include "app/codecs/exif_orientation.h"
#include "app/codecs/jpeg_encoder.h"
#include "app/codecs/orient_pixels.h"
#include "app/codecs/pixel_opacity.h"
#include "app/codecs/png_encoder.h"
#include "app/codecs/file_format_codec.h"
#include "app/codecs/tiff_encoder.h"
#include "app/codecs/webp_encoder.h"
#include "app/imaging/gp_image.h"
#include "app/imaging/scoped_lock.h"
#include "app/rtl/memory_stream.h"
#include "app/threads/thread_team.h"
#include "blur/box_blur.h"
#include "blur/running_sum_blur.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "cli/quote.h"

namespace boxblur {
namespace {

// Ties the two constants together at compile time: changing one alone stops the build, so the
// option and the decoders cannot disagree about the largest image.
static_assert(kMaxPixels == Gdiplus::kMaxImagePixels, "--max-pixels is bounded by the decoders");

using Gdiplus::PixelBuffer;
using Gdiplus::Status;
using Gdiplus::TGPBitmap;

// What went wrong, as the line to print after "boxblur: ".
struct Failure {
  // Becomes the process's exit status through Run, so it must name the kind of failure, not the
  // stage that met it: running out of memory is kOutOfMemory in each stage.
  ExitStatus status;
  std::string message;
};

// The standard stream gets a plain phrase without quotes, so a message tells it apart from a file.
// A real name goes through Quoted, which keeps the message on one line.
std::string InputName(const std::string& input) {
  return input == kStandardStream ? "standard input" : Quoted(input);
}

std::string OutputName(const std::string& output) {
  return output == kStandardStream ? "standard output" : Quoted(output);
}

// Reads the bitmap, so a message that needs the size must be built before the image is released.
// An image 640 wide and 480 high gives "640 x 480 pixels".
std::string Pixels(const TGPBitmap& image) {
  return std::to_string(image.GetWidth()) + " x " + std::to_string(image.GetHeight()) + " pixels";
}

// Runs on the steady clock, so setting the system time during a run cannot make a lap negative.
// Readings at 30 ms and 50 ms after construction return 30 and then 20.
class Stopwatch {
 public:
  // Milliseconds since the last lap (or since construction).
  double Lap() {
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double, std::milli> elapsed = now - start_;
    // The same reading ends this lap and starts the next, so no time falls between two stages.
    start_ = now;
    return elapsed.count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The input's bytes, read whole. Names are opened as the kernel resolves them, so that the
// file read is the one that `cat` would read.
std::optional<Failure> Read(const std::string& input, vcl::TMemoryStream& stream) {
  const bool standard = input == kStandardStream;
  // A terminal would leave the tool waiting silently for typed bytes, so it is refused before the
  // first read.
  if (standard && ::isatty(STDIN_FILENO)) {
    return Failure{kInputFailed,
                   "standard input is a terminal: give the image through a pipe or "
                   "a redirection"};
  }
  // O_CLOEXEC keeps the descriptor out of any program started later, and O_NOCTTY keeps a terminal
  // device named as input from becoming the controlling terminal.
  const int fd = standard ? STDIN_FILENO : ::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return Failure{kInputFailed, "cannot open " + InputName(input) + ": " + std::strerror(errno)};
  }
  int error = 0;
  try {
    error = stream.LoadFromDescriptor(fd);
  } catch (const std::bad_alloc&) {
    // The exception becomes an error number, so that both ways of failing pass the close below and
    // the descriptor does not leak.
    error = ENOMEM;
  }
  // Standard input was not opened here and is left open. The load's result is already in `error`,
  // so whatever close does to errno cannot change the message.
  if (!standard) ::close(fd);
  if (error == ENOMEM) {
    return Failure{kOutOfMemory, "out of memory: cannot hold the bytes of " + InputName(input)};
  }
  // Handled apart from the other error numbers because the system's text for it would not tell the
  // user what the limit is.
  if (error == EFBIG) {
    return Failure{kInputFailed, "cannot read " + InputName(input) + ": larger than the limit of " +
                                     std::to_string(vcl::kMaxStreamFileSize) + " bytes"};
  }
  if (error != 0) {
    return Failure{kInputFailed, "cannot read " + InputName(input) + ": " + std::strerror(error)};
  }
  return std::nullopt;
}

// `image` turned as `orientation`, an EXIF orientation other than 1, says it is shown.
std::optional<Failure> Orient(const std::string& input, int orientation,
                              std::unique_ptr<TGPBitmap>& image) {
  PixelBuffer turned;
  {
    // Locked in the image's own pixel format, so OrientPixels gets the pixels as they are stored.
    // The inner block ends the lock before the bitmap it refers to is replaced.
    const Gdiplus::TScopedLock lock(image.get(), Gdiplus::LockAccess::Read,
                                    image->GetPixelFormat());
    if (!lock.Held() || Gdiplus::OrientPixels(lock.Data(), orientation, turned) != Status::Ok) {
      return Failure{kOutOfMemory, "out of memory: cannot allocate the turned copy of " +
                                       Pixels(*image) + " of " + InputName(input)};
    }
  }
  // The old bitmap is freed only here, so the upright and the turned copy exist together for a
  // while. On failure `image` still holds the unturned one.
  image = std::make_unique<TGPBitmap>(std::move(turned));
  return std::nullopt;
}

// The decoded image, turned as it is shown unless the options say not to, or the failure;
// the encoded bytes are gone when it returns. The decoders read the bytes where they were
// read to, and refuse an image over the tool's pixel limit before they allocate a pixel.
std::optional<Failure> Decode(const Options& options, std::unique_ptr<TGPBitmap>& decoded) {
  const std::string& input = options.input;
  PixelBuffer pixels;
  std::string reason;
  Status status = Status::Ok;
  // 1 means shown as stored. It stays 1 when autorotate is off or decoding failed, and Orient is
  // then skipped.
  int orientation = 1;
  {
    // The inner block bounds the life of the encoded bytes. The orientation has to be read inside
    // it, and the turned copy is made after it, when those bytes are already freed.
    vcl::TMemoryStream stream;
    if (std::optional<Failure> failure = Read(input, stream)) return failure;
    try {
      status = Gdiplus::FileFormatCodec(options.maxPixels).Decode(stream.Bytes(), pixels, reason);
    } catch (const std::bad_alloc&) {
      status = Status::OutOfMemory;
    }
    if (status == Status::Ok && options.autorotate) {
      orientation = Gdiplus::ReadExifOrientation(stream.Bytes());
    }
  }
  if (status == Status::Ok) {
    decoded = std::make_unique<TGPBitmap>(std::move(pixels));
    return orientation == 1 ? std::nullopt : Orient(input, orientation, decoded);
  }
  // Told apart from other decoding failures because it has its own exit status, and because the
  // image itself may be fine.
  if (status == Status::OutOfMemory) {
    return Failure{kOutOfMemory,
                   "out of memory: cannot allocate the pixels of " + InputName(input)};
  }
  // The decoder's own reason is preferred. Without one, the numeric status is printed, so that the
  // message still carries something to look up.
  return Failure{kInputFailed,
                 "cannot decode " + InputName(input) + ": " +
                     (reason.empty() ? "not an image this program reads (status " +
                                           std::to_string(static_cast<int>(status)) + ")"
                                     : reason)};
}

// Returns null when memory runs out. Work treats a null result and a bitmap of width 0 alike, as a
// failed allocation.
std::unique_ptr<TGPBitmap> Blur(const TGPBitmap& source, const Options& options) {
  // More threads than processors would only add workers' buffers.
  const int threads = std::min(options.threads, system_threads::Processors());
  const blur::AlphaMode alpha = options.alpha == AlphaWeighting::Weighted
                                    ? blur::AlphaMode::kWeighted
                                    : blur::AlphaMode::kStraight;
  try {
    if (options.filter == Filter::ThreePass) {
      return blur::BoxBlur(source, options.radius, threads, alpha);
    }
    return blur::RunningSumBlur(source, options.radius, options.iterations, threads, alpha);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Hands bytes to the file in pieces, so that the progress line can follow a long write.
class Sink {
 public:
  Sink(OutputFile& file, Progress& progress, std::uint64_t total)
      : file_(file), progress_(progress), total_(total) {
    progress_.Stage("write");
  }

  // Cuts the bytes into pieces of 4 MiB and reports after each: 10 MiB go out as 4, 4 and 2. It
  // may be called many times for one output, as done_ carries on between calls. After false, the
  // file holds the error text.
  bool Write(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    // done_ is 0 only until the first piece is out, so the space for the whole output is asked for
    // once, even when rows come one call at a time.
    if (done_ == 0 && !file_.Reserve(total_)) return false;
    while (size > 0) {
      const std::size_t piece = std::min(size, kPiece);
      if (!file_.Write(bytes, piece)) return false;
      bytes += piece;
      size -= piece;
      done_ += piece;
      progress_.Done(done_, total_);
    }
    return true;
  }

 private:
  OutputFile& file_;
  Progress& progress_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
};

// The blurred pixels as 32-bit ARGB, locked for reading until destroyed.
class ArgbView {
 public:
  explicit ArgbView(TGPBitmap& image) : lock_(&image, Gdiplus::LockAccess::Read) {}

  bool Locked() const { return lock_.Held(); }
  const std::uint8_t* Row(std::uint32_t y) const { return lock_.Row(y); }
  // Widened before multiplying, so a very wide row cannot wrap around in 32 bits.
  std::size_t RowBytes() const { return std::size_t{lock_.Data().Width} * 4; }
  // Rows without slack between them are one block.
  bool Contiguous() const { return lock_.Data().Stride == static_cast<std::int32_t>(RowBytes()); }

 private:
  Gdiplus::TScopedLock lock_;
};

Failure OutOfMemoryEncoding(const char* format, const TGPBitmap& image) {
  return Failure{kOutOfMemory, std::string("out of memory: cannot allocate the ") + format +
                                   " encoding of " + Pixels(image)};
}

Failure CannotWrite(const Options& options, const OutputFile& file) {
  return Failure{kOutputFailed, "cannot write " + OutputName(options.output) + ": " + file.Error()};
}

// Other pixel formats are answered without a scan. An ARGB image is scanned from the top and the
// scan stops at the first row that is not opaque, so a fully opaque image costs a pass over all
// its rows.
bool HasTransparency(TGPBitmap& image) {
  if (image.GetPixelFormat() != Gdiplus::PixelFormat32bppARGB) return false;
  const ArgbView view(image);
  const auto width = static_cast<std::int32_t>(image.GetWidth());
  for (std::uint32_t y = 0; view.Locked() && y < image.GetHeight(); ++y) {
    if (!Gdiplus::IsOpaqueArgbRow(view.Row(y), width)) return true;
  }
  return false;
}

Gdiplus::JpegEncoderOptions JpegOptionsOf(const Encoding& encoding) {
  Gdiplus::JpegEncoderOptions jpeg;
  jpeg.quality = encoding.quality;
  // Whatever is neither 4:4:4 nor 4:2:2 becomes 4:2:0, so a new subsampling value needs its own
  // branch here.
  jpeg.subsampling =
      encoding.subsampling == Subsampling::Chroma444   ? Gdiplus::ChromaSubsampling::Full444
      : encoding.subsampling == Subsampling::Chroma422 ? Gdiplus::ChromaSubsampling::Horizontal422
                                                       : Gdiplus::ChromaSubsampling::Both420;
  jpeg.progressive = encoding.progressive;
  jpeg.background = encoding.background;
  return jpeg;
}

// Refuses, before the blur spends time on it, an image that the output's format cannot hold.
std::optional<Failure> CheckEncodable(const Options& options, TGPBitmap& decoded) {
  std::string reason;
  Status status = Status::Ok;
  if (options.format == OutputFormat::Png) {
    status = Gdiplus::CheckPngEncodable(decoded.GetWidth(), decoded.GetHeight(), reason);
  } else if (options.format == OutputFormat::Jpeg) {
    status = Gdiplus::CheckJpegEncodable(decoded.GetWidth(), decoded.GetHeight(), reason);
    // The tests run from cheap to dear: pixels are scanned only when the size fits and no
    // background was given to put behind transparent ones.
    if (status == Status::Ok && !options.encoding.background && HasTransparency(decoded)) {
      status = Status::InvalidParameter;
      reason = Gdiplus::JpegAlphaReason();
    }
  } else if (options.format == OutputFormat::Webp) {
    status = Gdiplus::CheckWebpEncodable(decoded.GetWidth(), decoded.GetHeight(), reason);
  }
  // Formats without a branch above keep Status::Ok and pass.
  if (status == Status::Ok) return std::nullopt;
  return Failure{kOutputFailed, "cannot encode " + OutputName(options.output) + " as " +
                                    std::string(FormatTitle(options.format)) + ": " + reason};
}

// The encoding of `pixels` in the output's format, other than PNG.
Status EncodePixels(const Options& options, const PixelBuffer& pixels,
                    std::vector<std::uint8_t>& encoded, std::string& reason) {
  if (options.format == OutputFormat::Jpeg) {
    return Gdiplus::EncodeJpeg(pixels, JpegOptionsOf(options.encoding), encoded, reason);
  }
  if (options.format == OutputFormat::Webp) {
    return Gdiplus::EncodeWebp(
        pixels, {.quality = options.encoding.quality, .lossless = options.encoding.lossless},
        encoded, reason);
  }
  if (options.format == OutputFormat::Tiff) return Gdiplus::EncodeTiff(pixels, encoded, reason);
  // BMP is what remains after the tests above. Raw BGRA does not come here, since Write sends it
  // out without encoding, but a new format without a branch would be written as BMP.
  return Gdiplus::EncodeBmp(pixels, encoded, reason);
}

// The encoding of `image` in `encoded`; a PNG's shows its rows in `progress`.
std::optional<Failure> Encode(const Options& options, std::unique_ptr<TGPBitmap>& image,
                              std::vector<std::uint8_t>& encoded, Progress& progress) {
  // PNG is encoded straight from the bitmap, which therefore stays alive, and the messages below
  // can still read its size and status.
  if (options.format == OutputFormat::Png) {
    const Status status = image->SaveAsPng(
        encoded,
        [&progress](std::uint64_t done, std::uint64_t total) { progress.Done(done, total); });
    if (status == Status::Ok) return std::nullopt;
    if (status == Status::OutOfMemory) return OutOfMemoryEncoding("PNG", *image);
    return Failure{kOutputFailed, "cannot encode " + OutputName(options.output) +
                                      " as PNG: " + image->GetLastStatusText()};
  }
  // The encoder reads a pixel buffer; the bitmap's own is not to be had, so a copy of it,
  // and the bitmap goes before the file is made.
  const std::string title(FormatTitle(options.format));
  PixelBuffer pixels;
  const auto width = static_cast<std::int32_t>(image->GetWidth());
  const auto height = static_cast<std::int32_t>(image->GetHeight());
  // Leaving the pixels uninitialised is fine because the loop below overwrites each row in full
  // before an encoder reads them.
  if (PixelBuffer::Allocate(width, height, Gdiplus::PixelFormat32bppARGB,
                            PixelBuffer::Fill::Uninitialised, pixels) != Status::Ok) {
    return OutOfMemoryEncoding(title.c_str(), *image);
  }
  {
    const ArgbView view(*image);
    if (!view.Locked()) return OutOfMemoryEncoding(title.c_str(), *image);
    for (std::int32_t y = 0; y < height; ++y) {
      std::memcpy(pixels.Row(y), view.Row(static_cast<std::uint32_t>(y)), view.RowBytes());
    }
  }
  // Built while the bitmap still exists, since the message contains its size and the next line
  // frees it. Freeing it first leaves the encoder more memory to work with.
  const Failure outOfMemory = OutOfMemoryEncoding(title.c_str(), *image);
  image.reset();
  std::string reason;
  const Status status = EncodePixels(options, pixels, encoded, reason);
  if (status == Status::OutOfMemory) return outOfMemory;
  if (status != Status::Ok) {
    return Failure{kOutputFailed,
                   "cannot encode " + OutputName(options.output) + " as " + title + ": " + reason};
  }
  return std::nullopt;
}

// Owns the image, so Encode can release it before the output is written. After a successful
// Encode, `image` may be null and must not be read.
std::optional<Failure> Write(const Options& options, std::unique_ptr<TGPBitmap> image,
                             OutputFile& file, Progress& progress) {
  bool written = false;
  if (options.format == OutputFormat::Bgra) {
    const ArgbView view(*image);
    if (!view.Locked())
      return Failure{kOutOfMemory,
                     "out of memory: cannot convert the " + Pixels(*image) + " for writing"};
    const std::uint32_t height = image->GetHeight();
    Sink sink(file, progress, std::uint64_t{view.RowBytes()} * height);
    // One block where the rows allow: a tall, narrow image would otherwise cost a system
    // call per row.
    written = view.Contiguous() ? sink.Write(view.Row(0), view.RowBytes() * height) : true;
    for (std::uint32_t y = 0; y < height && written && !view.Contiguous(); ++y) {
      written = sink.Write(view.Row(y), view.RowBytes());
    }
  } else {
    std::vector<std::uint8_t> encoded;
    if (std::optional<Failure> failure = Encode(options, image, encoded, progress)) return failure;
    written = Sink(file, progress, encoded.size()).Write(encoded.data(), encoded.size());
  }
  // Commit is reached only when all bytes were accepted, so a partial result is not committed.
  // Either failure leaves its text in file.Error().
  if (!written || !file.Commit()) return CannotWrite(options, file);
  return std::nullopt;
}

struct Times {
  double decodeMs = 0;
  double blurMs = 0;
  double encodeMs = 0;
};

// Each time is stored when its stage ends, so after a failure the later ones are still 0. Run
// prints them only on success.
std::optional<Failure> Work(const Options& options, Progress& progress, Times& times) {
  Stopwatch stopwatch;
  progress.Stage("decode");
  std::unique_ptr<TGPBitmap> decoded;
  // The output may name a descriptor other than standard output, and each of them is tested. A
  // plain file name gives no descriptor and skips the test.
  if (const std::optional<int> descriptor = OutputDescriptor(options.output);
      descriptor && ::isatty(*descriptor)) {
    // Image bytes would only garble the terminal.
    return Failure{kOutputFailed, (*descriptor == STDOUT_FILENO
                                       ? std::string("standard output")
                                       : "descriptor " + std::to_string(*descriptor)) +
                                      " is a terminal: redirect it to a file or a pipe"};
  }
  // The input is opened first so that its failures come first; the output is checked before
  // the work, so that a result that could not be kept is never computed.
  if (std::optional<Failure> failure = Decode(options, decoded)) return failure;
  if (std::optional<Failure> failure = CheckEncodable(options, *decoded)) return failure;
  // The constructor reports trouble through Error() and not by throwing, so the text has to be
  // checked before the blur starts.
  OutputFile file(options.output);
  if (!file.Error().empty()) return CannotWrite(options, file);
  times.decodeMs = stopwatch.Lap();

  progress.Stage("blur");
  std::unique_ptr<TGPBitmap> blurred = Blur(*decoded, options);
  if (!blurred || blurred->GetWidth() == 0) {
    return Failure{kOutOfMemory,
                   "out of memory: cannot allocate the blurred copy of " + Pixels(*decoded)};
  }
  // The source is no longer needed, and freeing it here keeps it from adding to the memory the
  // encoder takes.
  decoded.reset();
  times.blurMs = stopwatch.Lap();

  progress.Stage("encode");
  if (std::optional<Failure> failure = Write(options, std::move(blurred), file, progress)) {
    return failure;
  }
  times.encodeMs = stopwatch.Lap();
  return std::nullopt;
}

}  // namespace

ExitStatus Run(const Options& options, std::ostream& errors) {
  Progress progress(!options.quiet && ::isatty(STDERR_FILENO));
  Times times;
  const std::optional<Failure> failure = Work(options, progress, times);
  // Ends the progress line before anything is printed to `errors`, which may be the same terminal.
  // It runs on success and on failure.
  progress.Finish();
  if (failure) {
    errors << "boxblur: " << failure->message << '\n';
    return failure->status;
  }
  if (options.time) {
    errors << std::fixed << std::setprecision(2) << "boxblur: decode " << times.decodeMs
           << " ms, blur " << times.blurMs << " ms, encode " << times.encodeMs << " ms\n";
  }
  return kSuccess;
}

}  // namespace boxblur
