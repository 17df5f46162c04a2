#include "cli/run.h"

#include <chrono>
#include <iomanip>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/codecs/png_encoder.h"
#include "app/imaging/gp_image.h"
#include "app/rtl/memory_stream.h"
#include "app/rtl/sysutils.h"
#include "blur/box_blur.h"
#include "blur/running_sum_blur.h"
#include "cli/output_file.h"

namespace boxblur {
namespace {

using Gdiplus::Status;
using Gdiplus::TGPBitmap;

void Report(std::ostream& errors, std::string_view file, std::string_view reason) {
  // The framework's messages end in a space that would only trail the line.
  while (!reason.empty() && reason.back() == ' ') reason.remove_suffix(1);
  errors << "boxblur: " << file << ": " << reason << '\n';
}

// The reason the imaging layer gives, or the status number when it gives none.
std::string StatusReason(const Gdiplus::TGPImage& image, Status status, std::string_view doing) {
  if (!image.GetLastStatusText().empty()) return image.GetLastStatusText();
  return "cannot " + std::string(doing) + " (status " + std::to_string(static_cast<int>(status)) +
         ")";
}

class Stopwatch {
 public:
  // Milliseconds since the last lap (or since construction).
  double Lap() {
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double, std::milli> elapsed = now - start_;
    start_ = now;
    return elapsed.count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The input read whole and decoded; nullptr after reporting why not.
std::unique_ptr<TGPBitmap> Decode(const std::string& input, std::ostream& errors) {
  vcl::TMemoryStream stream;
  try {
    stream.LoadFromFile(input);
  } catch (const vcl::Exception& error) {
    Report(errors, input, error.Message());
    return nullptr;
  }
  vcl::TStreamAdapter adapter(&stream, vcl::TStreamOwnership::soReference);
  auto decoded = std::make_unique<TGPBitmap>(&adapter);
  const Status status = decoded->GetLastStatus();
  if (status != Status::Ok || decoded->GetWidth() == 0) {
    Report(errors, input, StatusReason(*decoded, status, "decode the image"));
    return nullptr;
  }
  return decoded;
}

std::unique_ptr<TGPBitmap> Blur(const TGPBitmap& source, const Options& options) {
  if (options.filter == Filter::ThreePass) {
    return blur::BoxBlur(source, options.radius, options.threads);
  }
  return blur::RunningSumBlur(source, options.radius, options.iterations, options.threads);
}

// The PNG encoding of `image` into `file`; the reason for a failure, or empty.
std::string WritePng(const TGPBitmap& image, OutputFile& file) {
  std::vector<std::uint8_t> encoded;
  const Status status = image.SaveAsPng(encoded);
  if (status != Status::Ok) return StatusReason(image, status, "encode PNG");
  return file.Write(encoded.data(), encoded.size()) ? std::string() : file.Error();
}

// The pixels as 32-bit ARGB bytes, row after row without the stride's slack.
std::string WriteBgra(TGPBitmap& image, OutputFile& file) {
  const auto width = static_cast<std::int32_t>(image.GetWidth());
  const auto height = static_cast<std::int32_t>(image.GetHeight());
  Gdiplus::BitmapData data;
  const Status status =
      image.LockBits(Gdiplus::MakeRect(0, 0, width, height), Gdiplus::ImageLockModeRead,
                     Gdiplus::PixelFormat32bppARGB, &data);
  if (status != Status::Ok) return StatusReason(image, status, "read the blurred pixels");
  const auto* row = static_cast<const std::uint8_t*>(data.Scan0);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  bool written = true;
  if (data.Stride == static_cast<std::int32_t>(rowBytes)) {
    // Rows without slack are one block: a tall, narrow image would otherwise cost a system
    // call per row.
    written = file.Write(row, rowBytes * static_cast<std::size_t>(height));
  } else {
    for (std::int32_t y = 0; y < height && written; ++y, row += data.Stride) {
      written = file.Write(row, rowBytes);
    }
  }
  image.UnlockBits(&data);
  return written ? std::string() : file.Error();
}

ExitStatus Write(TGPBitmap& image, const Options& options, std::ostream& errors) {
  OutputFile file(options.output);
  std::string failure = file.Error();
  if (failure.empty()) {
    failure = options.format == OutputFormat::Png ? WritePng(image, file) : WriteBgra(image, file);
  }
  if (failure.empty() && !file.Commit()) failure = file.Error();
  if (failure.empty()) return kSuccess;
  Report(errors, options.output, failure);
  return kOutputFailed;
}

}  // namespace

ExitStatus Run(const Options& options, std::ostream& errors) {
  Stopwatch stopwatch;
  const std::unique_ptr<TGPBitmap> decoded = Decode(options.input, errors);
  if (!decoded) return kInputFailed;
  // An image that cannot be written as PNG is refused before the blur spends time on it.
  std::string unwritable;
  if (options.format == OutputFormat::Png &&
      Gdiplus::CheckPngEncodable(decoded->GetWidth(), decoded->GetHeight(), unwritable) != Status::Ok) {
    Report(errors, options.output, unwritable);
    return kOutputFailed;
  }
  const double decodeMs = stopwatch.Lap();

  std::unique_ptr<TGPBitmap> blurred;
  try {
    blurred = Blur(*decoded, options);
  } catch (const std::bad_alloc&) {
    // Reported below, like a result that the filter could not allocate.
  }
  if (!blurred || blurred->GetWidth() == 0) {
    Report(errors, options.output, "not enough memory to blur the image");
    return kOutputFailed;
  }
  const double blurMs = stopwatch.Lap();

  const ExitStatus written = Write(*blurred, options, errors);
  if (written == kSuccess && options.time) {
    errors << std::fixed << std::setprecision(2) << "boxblur: decode " << decodeMs << " ms, blur "
           << blurMs << " ms, encode " << stopwatch.Lap() << " ms\n";
  }
  return written;
}

}  // namespace boxblur
