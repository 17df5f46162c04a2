#pragma once
// What the command line asks for, and the parser that turns an argument list into it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace boxblur {

enum class Filter { RunningSum, ThreePass };
// Straight: every channel blurred on its own. Weighted: colours weighted by alpha, so that
// transparent pixels lend no colour.
enum class AlphaWeighting { Straight, Weighted };
enum class OutputFormat { Png, Bgra, Bmp, Jpeg, Webp, Tiff };

// How the formats with choices of their own are written; each option is refused for a format
// it does not apply to.
enum class Subsampling { Chroma444, Chroma422, Chroma420 };
inline constexpr std::int32_t kDefaultQuality = 90;
struct Encoding {
  // JPEG and lossy WebP: 1 to 100.
  std::int32_t quality = kDefaultQuality;
  // JPEG: how the colour is sampled beside the full-resolution brightness.
  Subsampling subsampling = Subsampling::Chroma420;
  bool progressive = false;
  // WebP: every pixel kept exactly.
  bool lossless = false;
  // JPEG: 0xRRGGBB that pixels which are not opaque are laid over; none refuses them.
  std::optional<std::uint32_t> background;

  bool operator==(const Encoding&) const = default;
};

inline constexpr int kMaxThreads = 1024;
// Each iteration costs a pass over the whole image; past a few the result barely changes,
// and an unbounded count would let one argument keep the tool busy for hours.
inline constexpr std::int32_t kMaxIterations = 100;
// The most pixels an image may have, the decoders' own limit (which the tool checks it is),
// and the default of --max-pixels.
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;

// INPUT or OUTPUT given as this name means standard input or standard output.
inline constexpr std::string_view kStandardStream = "-";

struct Options {
  Filter filter = Filter::RunningSum;
  AlphaWeighting alpha = AlphaWeighting::Straight;
  std::int32_t radius = 5;
  std::int32_t iterations = 1;
  int threads = 1;
  // Images of more pixels are refused before any of their pixels is allocated.
  std::int64_t maxPixels = kMaxPixels;
  bool time = false;
  bool quiet = false;
  // Turn the decoded image as its EXIF orientation says it is seen.
  bool autorotate = true;
  std::string input;
  std::string output;
  OutputFormat format = OutputFormat::Png;
  Encoding encoding;

  bool operator==(const Options&) const = default;
};

struct HelpRequest {};
struct VersionRequest {};

struct UsageError {
  std::string reason;
};

using ParseResult = std::variant<Options, HelpRequest, VersionRequest, UsageError>;

// Parses the arguments after the program name. `defaultThreads` is what --threads falls
// back to when it is not given.
ParseResult ParseArguments(std::span<const std::string_view> arguments, int defaultThreads);

// All cores, as far as the system tells, within 1..kMaxThreads.
int DefaultThreadCount();

// The format's name in messages: "PNG", "raw BGRA", "BMP", "JPEG", "WebP", "TIFF".
std::string_view FormatTitle(OutputFormat format);

// The text that --help prints.
std::string_view HelpText();
// The line that --version prints.
std::string_view VersionText();

}  // namespace boxblur
