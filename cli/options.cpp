/*
 * Turns the command line into either a filled set of options, a request for help or version text,
 * or a usage error with its reason. The arguments are walked once, left to right: options are
 * stored as they come, names without a leading dash are set aside, and the first error or request
 * ends the walk. Checks that need the output format, which may come from a later option or from
 * the output's extension, wait until the walk is over. Nothing is printed and no file is opened
 * here; the caller acts on the result.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "cli/quote.h"

namespace boxblur {
namespace {

// Plain comparisons, so the answer does not depend on the locale, and a negative char is no
// problem as it would be for std::isdigit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only an optional sign and decimal digits: no spaces, no "0x", no "1e3", nothing after the
// number, and nothing outside the 32-bit range.
std::optional<std::int32_t> ParseInt32(std::string_view text) {
  std::string_view digits = text;
  // Takes off one sign at most, for the check alone: "+-5" leaves "-5" here, whose minus is no
  // digit, so it is refused. A sign with nothing after it is refused too. Once the check has
  // passed, `text` cannot be empty, which makes the later look at its front valid.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) return std::nullopt;
  // from_chars takes a leading minus but not a plus.
  if (text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits were checked above, so what fails here is the range: "2147483647" and "-2147483648"
  // pass, "2147483648" gives an error from from_chars.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// What `name` stands for among `choices`, or nothing.
template <class Value>
std::optional<Value> Chosen(std::string_view name,
                            std::initializer_list<std::pair<std::string_view, Value>> choices) {
  // The match is exact, letter case included, and the first pair that fits wins. Callers turn an
  // empty result into a message that lists the choices.
  for (const auto& [text, value] : choices) {
    if (text == name) return value;
  }
  return std::nullopt;
}

// Serves both --format and the extension of the output. FormatOf lowers the letters first,
// --format does not: an output "a.PNG" is accepted, "--format PNG" is refused.
std::optional<OutputFormat> FormatNamed(std::string_view name) {
  return Chosen<OutputFormat>(name, {{"png", OutputFormat::Png},
                                     {"bgra", OutputFormat::Bgra},
                                     {"bmp", OutputFormat::Bmp},
                                     {"jpeg", OutputFormat::Jpeg},
                                     {"jpg", OutputFormat::Jpeg},
                                     {"webp", OutputFormat::Webp},
                                     {"tiff", OutputFormat::Tiff},
                                     {"tif", OutputFormat::Tiff}});
}

// For messages only, and kept in step with FormatNamed by hand. The short spellings "jpg" and
// "tif" are accepted without being listed.
constexpr std::string_view kFormatChoices = "png, bgra, bmp, jpeg, webp or tiff";

// The options that say how a format is written, and the formats each applies to.
struct EncodingOption {
  std::string_view name;
  // When false, a value attached with '=' is refused and the next argument is left alone, so it is
  // read as an option or operand of its own.
  bool takesValue;
  // A bit for each OutputFormat it applies to, see FormatBits.
  unsigned formats;
  // The same formats as in `formats`, in words for the error message; the two must be changed
  // together.
  std::string_view formatsText;
};

// Bit n stands for the enumerator of value n, so every value must be smaller than the number of
// bits in an unsigned. Being constexpr, it lets the table below be built at compile time.
constexpr unsigned FormatBits(std::initializer_list<OutputFormat> formats) {
  unsigned bits = 0;
  for (OutputFormat format : formats) bits |= 1u << static_cast<unsigned>(format);
  return bits;
}

// A new row needs more than this table: EncodingOptionGiven tells the options apart by name, and
// its last branches take whatever is left, --lossless among the flags and --background among those
// with a value.
constexpr EncodingOption kEncodingOptions[] = {
    {"--quality", true, FormatBits({OutputFormat::Jpeg, OutputFormat::Webp}), "JPEG and WebP"},
    {"--subsampling", true, FormatBits({OutputFormat::Jpeg}), "JPEG"},
    {"--progressive", false, FormatBits({OutputFormat::Jpeg}), "JPEG"},
    {"--background", true, FormatBits({OutputFormat::Jpeg}), "JPEG"},
    {"--lossless", false, FormatBits({OutputFormat::Webp}), "WebP"},
};

// The pointer leads into the constant table, so it stays valid for the whole run and can be kept.
// Null means that the name is not an encoding option, not that it is unknown: Option has other
// names to try.
const EncodingOption* EncodingOptionNamed(std::string_view name) {
  for (const EncodingOption& option : kEncodingOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit. The cast to unsigned char is
// needed because std::tolower has undefined behaviour for negative values other than EOF.
int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// "#RRGGBB" (or without the '#'), "black" or "white", as 0xRRGGBB.
std::optional<std::uint32_t> ParseColour(std::string_view text) {
  if (text == "black") return 0x000000;
  if (text == "white") return 0xFFFFFF;
  // One '#' at most is removed, and after the two names have been tried: "#black" is left with
  // five characters and fails the length check.
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint32_t colour = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    // Each digit moves the earlier ones up by four bits: "FF8000" grows as 0xF, 0xFF, 0xFF8,
    // 0xFF80, 0xFF800, 0xFF8000. Six digits fill 24 bits, so the shift cannot overflow.
    colour = colour << 4 | static_cast<std::uint32_t>(digit);
  }
  return colour;
}

// By extension, in any letter case; a bare ".png" is a hidden file's name, not an extension.
std::optional<OutputFormat> FormatOf(std::string_view output) {
  // The extension comes with its dot and is the last one only: "a.tar.PNG" gives ".PNG", then
  // ".png", then "png" for the lookup.
  std::string extension = std::filesystem::path(output).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Must come before the substr below, which would throw on an empty string. A name that ends in a
  // dot has the extension ".", which becomes an empty name and matches no format.
  if (extension.empty()) return std::nullopt;
  return FormatNamed(std::string_view(extension).substr(1));
}

// Walks the arguments once; each option that takes a value takes it from "--name=value" or
// from the next argument.
class Parser {
 public:
  // The default goes in before any argument is read, so that --threads simply overwrites it.
  Parser(std::span<const std::string_view> arguments, int defaultThreads) : arguments_(arguments) {
    options_.threads = defaultThreads;
  }

  // Meant to be called once for each Parser: only next_ is reset here, while options, format and
  // the list of encoding options would keep what an earlier call stored. An option given twice
  // keeps its last value.
  ParseResult Parse() {
    std::vector<std::string_view> operands;
    bool optionsEnded = false;
    for (next_ = 0; next_ < arguments_.size();) {
      // next_ moves past the argument before it is handled, so Value finds the following one
      // there. With "--radius 12 a.png b.png", next_ is 1 when Option runs, Value takes "12" and
      // leaves it at 2, and the loop goes on with "a.png".
      const std::string_view argument = arguments_[next_++];
      // A lone "-" is an operand, as it is for most tools.
      if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
        operands.push_back(argument);
      } else if (argument == "--") {
        // From here on everything is an operand, a second "--" included, because optionsEnded is
        // tested first.
        optionsEnded = true;
      } else if (!argument.starts_with("--")) {
        // There are no one-letter options. A negative number gets here only when it stands alone:
        // in "--radius -3" the "-3" has already been taken as the value.
        return UsageError{"unknown option " + Quoted(argument)};
      } else if (auto outcome = Option(argument)) {
        // A usage error, or a request for help or version. Since the walk stops at once, the
        // earlier argument decides: "--help --bogus" shows the help, "--bogus --help" reports the
        // unknown option.
        return *outcome;
      }
    }
    return Operands(operands);
  }

 private:
  // Handles one option; returns a result only when parsing stops there.
  std::optional<ParseResult> Option(std::string_view argument) {
    // Splits at the first '=', so a value may hold further ones. Without any, find gives npos and
    // substr returns the whole argument as the name.
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    std::optional<std::string_view> attached;
    // "--radius=" attaches an empty value, which is not the same as none: the empty text is then
    // refused as a number, and the next argument is not taken in its place.
    if (equals != std::string_view::npos) attached = argument.substr(equals + 1);

    if (name == "--help" || name == "--version" || name == "--time" || name == "--quiet" ||
        name == "--no-autorotate") {
      if (attached) return UsageError{"option " + Quoted(name) + " takes no value"};
      if (name == "--help") return HelpRequest{};
      if (name == "--version") return VersionRequest{};
      if (name == "--no-autorotate") {
        options_.autorotate = false;
      } else {
        (name == "--time" ? options_.time : options_.quiet) = true;
      }
      return std::nullopt;
    }
    if (const EncodingOption* option = EncodingOptionNamed(name)) {
      return EncodingOptionGiven(*option, attached);
    }
    // Tested before a value is taken, so that a misspelt option at the end is called unknown
    // rather than said to lack a value. It also guarantees that only --radius and --iterations
    // reach the end of this function; a new name added here needs a branch of its own before that,
    // or it would set the iterations.
    if (name != "--filter" && name != "--alpha" && name != "--radius" && name != "--iterations" &&
        name != "--threads" && name != "--format" && name != "--max-pixels") {
      return UsageError{"unknown option " + Quoted(name)};
    }
    const auto taken = Value(name, attached);
    if (const auto* error = std::get_if<UsageError>(&taken)) return *error;
    const std::string_view value = std::get<std::string_view>(taken);

    if (name == "--filter") {
      const auto filter = Chosen<Filter>(
          value, {{"running-sum", Filter::RunningSum}, {"three-pass", Filter::ThreePass}});
      if (!filter) {
        return UsageError{"unknown filter " + Quoted(value) + ": use running-sum or three-pass"};
      }
      options_.filter = *filter;
      return std::nullopt;
    }
    if (name == "--alpha") {
      const auto alpha = Chosen<AlphaWeighting>(
          value, {{"straight", AlphaWeighting::Straight}, {"weighted", AlphaWeighting::Weighted}});
      if (!alpha)
        return UsageError{"unknown alpha mode " + Quoted(value) + ": use straight or weighted"};
      options_.alpha = *alpha;
      return std::nullopt;
    }
    if (name == "--format") {
      // Stored apart from options_.format, so that Operands can tell a format that was asked for
      // from one that has yet to be found from the extension.
      format_ = FormatNamed(value);
      if (!format_) {
        return UsageError{"unknown format " + Quoted(value) + ": use " +
                          std::string(kFormatChoices)};
      }
      return std::nullopt;
    }
    // Parsed once for the four numeric options left. A failure is not reported yet because
    // --threads and --max-pixels answer it with their own range, in the same message as a number
    // out of bounds.
    const std::optional<std::int32_t> number = ParseInt32(value);
    if (name == "--threads") {
      if (!number || *number < 1 || *number > kMaxThreads) {
        return UsageError{"invalid thread count " + Quoted(value) + ": use 1 to " +
                          std::to_string(kMaxThreads)};
      }
      options_.threads = *number;
      return std::nullopt;
    }
    if (name == "--max-pixels") {
      if (!number || *number < 1 || *number > kMaxPixels) {
        return UsageError{"invalid pixel limit " + Quoted(value) + ": use 1 to " +
                          std::to_string(kMaxPixels)};
      }
      options_.maxPixels = *number;
      return std::nullopt;
    }
    if (!number) {
      // substr(2) drops the dashes, so the message speaks of an invalid radius or invalid
      // iterations.
      return UsageError{"invalid " + std::string(name.substr(2)) + " " + Quoted(value) +
                        ": not a 32-bit integer"};
    }
    // Only the upper end is limited. Zero and negative counts pass, as they do for the radius, and
    // are stored as given.
    if (name == "--iterations" && *number > kMaxIterations) {
      return UsageError{"too many iterations " + Quoted(value) + ": at most " +
                        std::to_string(kMaxIterations)};
    }
    (name == "--radius" ? options_.radius : options_.iterations) = *number;
    return std::nullopt;
  }

  // The value of option `name`: attached with '=' or the next argument.
  std::variant<std::string_view, UsageError> Value(std::string_view name,
                                                   std::optional<std::string_view> attached) {
    if (attached) return *attached;
    // Anything that follows counts as the value, even if it looks like an option: "--format
    // --quiet" fails as an unknown format. Only the end of the arguments counts as a missing
    // value.
    if (next_ == arguments_.size()) return UsageError{"option " + Quoted(name) + " needs a value"};
    return arguments_[next_++];
  }

  // One of kEncodingOptions; whether it fits the format is checked once the format is known.
  std::optional<ParseResult> EncodingOptionGiven(const EncodingOption& option,
                                                 std::optional<std::string_view> attached) {
    // Remembered by pointer for CheckEncodingOptions, since --format may still follow. An option
    // given twice is listed twice, which only repeats the same check.
    givenEncodingOptions_.push_back(&option);
    boxblur::Encoding& encoding = options_.encoding;
    if (!option.takesValue) {
      if (attached) return UsageError{"option " + Quoted(option.name) + " takes no value"};
      (option.name == "--progressive" ? encoding.progressive : encoding.lossless) = true;
      return std::nullopt;
    }
    const auto taken = Value(option.name, attached);
    if (const auto* error = std::get_if<UsageError>(&taken)) return *error;
    const std::string_view value = std::get<std::string_view>(taken);
    if (option.name == "--quality") {
      const std::optional<std::int32_t> quality = ParseInt32(value);
      if (!quality || *quality < 1 || *quality > 100) {
        return UsageError{"invalid quality " + Quoted(value) + ": use 1 to 100"};
      }
      encoding.quality = *quality;
    } else if (option.name == "--subsampling") {
      const auto subsampling = Chosen<Subsampling>(value, {{"444", Subsampling::Chroma444},
                                                           {"422", Subsampling::Chroma422},
                                                           {"420", Subsampling::Chroma420}});
      if (!subsampling) {
        return UsageError{"unknown subsampling " + Quoted(value) + ": use 444, 422 or 420"};
      }
      encoding.subsampling = *subsampling;
    } else {
      // Stored before it is checked; on failure parsing ends and the options are dropped. The test
      // is for an empty optional, so black, whose number is 0, counts as a colour.
      encoding.background = ParseColour(value);
      if (!encoding.background) {
        return UsageError{"invalid colour " + Quoted(value) + ": use #RRGGBB, black or white"};
      }
    }
    return std::nullopt;
  }

  // Runs only after Operands has settled options_.format. For "--quality 80 a.jpg b.png" it finds
  // no common bit between the formats of --quality and PNG, and reports that the option applies to
  // JPEG and WebP. The first misfit in the order given is the one reported.
  std::optional<UsageError> CheckEncodingOptions() const {
    for (const EncodingOption* option : givenEncodingOptions_) {
      if ((option->formats & FormatBits({options_.format})) == 0) {
        return UsageError{"option " + Quoted(option->name) + " applies to " +
                          std::string(option->formatsText) + " output only, not to " +
                          std::string(FormatTitle(options_.format))};
      }
      // Asked here rather than when --quality is read, so that the two options are caught together
      // in either order.
      if (option->name == "--quality" && options_.encoding.lossless) {
        return UsageError{
            "option '--quality' does not apply with '--lossless', which keeps "
            "every pixel"};
      }
    }
    return std::nullopt;
  }

  // The last step of a parse that met no error or request: checks that exactly two operands are
  // there, settles the format, then tests the encoding options against it.
  ParseResult Operands(const std::vector<std::string_view>& operands) {
    if (operands.size() < 2) {
      return UsageError{operands.empty() ? "missing INPUT and OUTPUT" : "missing OUTPUT"};
    }
    if (operands.size() > 2) return UsageError{"extra operand " + Quoted(operands[2])};
    options_.input = operands[0];
    options_.output = operands[1];
    // A format given outright wins over the name's extension.
    if (!format_ && options_.output == kStandardStream) {
      // A lone "-" has no extension to tell the format, so this case gets a message of its own
      // instead of the list of extensions below.
      return UsageError{"standard output ('-') needs --format " + std::string(kFormatChoices)};
    }
    if (!format_) format_ = FormatOf(options_.output);
    if (!format_) {
      return UsageError{
          "output " + Quoted(options_.output) +
          " must end in .png, .bgra, .bmp, .jpg, .jpeg, .webp, .tif or .tiff, or --format "
          "must say which"};
    }
    // Must precede the check below, which reads options_.format and not format_.
    options_.format = *format_;
    if (std::optional<UsageError> error = CheckEncodingOptions()) return *error;
    return options_;
  }

  // A view of the caller's arguments, not a copy: they must outlive the parser.
  std::span<const std::string_view> arguments_;
  // Index of the first argument not yet taken. Both Parse and Value move it forward, which is how
  // an option's value is kept from being read again as an operand.
  std::size_t next_ = 0;
  Options options_;
  // Empty until --format is read or, failing that, until Operands has looked at the extension.
  std::optional<OutputFormat> format_;
  std::vector<const EncodingOption*> givenEncodingOptions_;
};

}  // namespace

// For people to read, not for parsing: "raw BGRA" is not a name that --format accepts. The switch
// has no default, so that a compiler can warn when a new format has no title; the empty text after
// it serves only values outside the enumeration.
std::string_view FormatTitle(OutputFormat format) {
  switch (format) {
    case OutputFormat::Png:
      return "PNG";
    case OutputFormat::Bgra:
      return "raw BGRA";
    case OutputFormat::Bmp:
      return "BMP";
    case OutputFormat::Jpeg:
      return "JPEG";
    case OutputFormat::Webp:
      return "WebP";
    case OutputFormat::Tiff:
      return "TIFF";
  }
  return "";
}

ParseResult ParseArguments(std::span<const std::string_view> arguments, int defaultThreads) {
  return Parser(arguments, defaultThreads).Parse();
}

int DefaultThreadCount() {
  // The standard library may answer 0 when it cannot tell the number of cores; the clamp makes
  // that 1. At the other end it keeps the default within kMaxThreads, the limit that --threads is
  // held to.
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp<unsigned>(cores, 1, kMaxThreads));
}

// The limits and defaults in this text are written out, while the error messages take kMaxThreads,
// kMaxPixels and kMaxIterations from the constants: when one of those changes, the text must be
// edited too. The view is of a string literal, so it is valid for the whole run.
std::string_view HelpText() {
  return R"(Usage: boxblur [OPTION]... INPUT OUTPUT
Blurs the image INPUT with an integer box blur and writes the result to OUTPUT.

INPUT is any image the program decodes (BMP, PNG, JPEG, GIF, WebP, TIFF, ...); its
content, not its name, decides the format. INPUT '-' reads standard input (a pipe or a
file). Names are opened as the system resolves them: 'link/../x.bmp' is the x.bmp in the
folder above the one that link points to, as for any other program.
OUTPUT's extension, or --format, picks what is written:
  .png    an 8-bit RGBA PNG image
  .bmp    a BMP image: 24-bit when every pixel is opaque, else 32-bit with an alpha mask
  .bgra   raw bytes B, G, R, A per pixel, rows top to bottom, no header, no padding
  .jpg, .jpeg
          a JPEG image (baseline unless --progressive); JPEG holds no transparency, so
          an image with any pixel that is not fully opaque is refused unless
          --background gives the colour to lay it over
  .webp   a WebP image, lossy unless --lossless, alpha kept
  .tif, .tiff
          a TIFF image: 8-bit RGB, or RGBA when any pixel is not fully opaque, in
          deflate-compressed strips
OUTPUT '-' writes standard output (never a terminal) and needs --format.

OUTPUT is replaced only when the whole result has been written: the result goes to a
temporary file in OUTPUT's folder, which then takes OUTPUT's place with OUTPUT's owner
and permissions. A symbolic link is followed, and the file it leads to is replaced. The
replacement is a new file: other hard links to the old one keep the old contents. A
device or FIFO is written to directly. /dev/stdout, /dev/stderr, /dev/fd/N and
/proc/self/fd/N are the descriptors the tool was given: written at their offset and in
their mode (appending stays appending), never reopened, truncated or replaced.
When OUTPUT's folder does not let a temporary file be made, or OUTPUT belongs to another
user, to whom a replacement could not be given, but OUTPUT itself is writable, the
finished result is written over OUTPUT in place, as cp does; only a crash during that
write can leave it partial. Such an OUTPUT that is not writable is refused before any
work. An interrupt, hang-up or termination signal removes the temporary file and ends
the tool by that signal; one that comes while OUTPUT is written in place ends it when
the write is done.

Options:
  --filter running-sum|three-pass
                     running-sum (the default): a square box of the radius, rows then
                     columns, each the given number of iterations;
                     three-pass: three box passes of radii N-1, N-1 and N, bell-shaped
                       boxblur --filter three-pass photo.png soft.png
  --alpha straight|weighted
                     straight (the default): every channel, alpha too, blurred on
                     its own; weighted: each colour weighted by its pixel's alpha,
                     so that transparent pixels lend no colour (no dark or coloured
                     fringes around shapes on a transparent background); alpha comes
                     out the same either way, and a fully transparent pixel gets
                     colour 0
                       boxblur --alpha weighted logo.png soft.png
  --radius N         pixels on each side of the centre, a 32-bit integer (default 5);
                     0 or less leaves the image as it is
                       boxblur --radius 12 photo.png soft.png
  --iterations N     running-sum only: how often each row and column is blurred, at
                     most 100 (default 1); 0 or less leaves the image as it is
                       boxblur --iterations 3 photo.png soft.png
  --threads N        threads to blur with, 1 to 1024 (default: all cores, where the
                     C++ library's default is 1); the result is the same for any count
                       boxblur --threads 1 photo.png soft.png
  --max-pixels N     refuse, before decoding its pixels, an image of more than N pixels
                     (width times height), 1 to 134217728 (the default), so that a
                     small file cannot make the tool take the memory and time of a
                     huge image
                       boxblur --max-pixels 16777216 upload.png thumb.png
  --format png|bgra|bmp|jpeg|webp|tiff
                     what to write, whatever OUTPUT's name; needed for OUTPUT '-'
                       boxblur --format png - - < photo.bmp > soft.png
  --quality N        JPEG and lossy WebP: 1 (smallest file) to 100 (best picture),
                     default 90
                       boxblur --quality 75 photo.jpg soft.jpg
  --subsampling 444|422|420
                     JPEG: the colour at full resolution (444), half across (422)
                     or half both ways (420, the default)
                       boxblur --subsampling 444 photo.png soft.jpg
  --progressive      JPEG: written in scans that refine the picture
                       boxblur --progressive photo.jpg soft.jpg
  --background COLOUR
                     JPEG: lay pixels that are not opaque over COLOUR, given as
                     #RRGGBB, black or white
                       boxblur --background white logo.png soft.jpg
  --lossless         WebP: every pixel kept exactly, colours under transparent ones too
                       boxblur --lossless logo.png soft.webp
  --no-autorotate    keep the stored order of the rows: by default an image whose EXIF data
                     says it is to be shown turned or mirrored (a phone's photo) is turned
                     so before the blur, and the file written shows it that way
                       boxblur --no-autorotate photo.jpg soft.jpg
  --time             print the decode, blur and encode times on standard error
                       boxblur --time photo.png soft.png
  --quiet            no progress line (it shows only when standard error is a terminal
                     and the work takes more than half a second)
                       boxblur --quiet photo.png soft.png
  --help             print this help and exit
                       boxblur --help | less
  --version          print the version and exit
                       boxblur --version
  --                 end of options: what follows are INPUT and OUTPUT
                       boxblur -- -odd-name.png soft.png

Limits: INPUT at most 1 GiB (1073741824 bytes), also on standard input; images of at
most 134217728 pixels (128 Mi, 512 MiB of 32-bit pixels), or --max-pixels; --iterations
at most 100; JPEG output at most 65500 pixels a side, WebP output at most 16383.

Exit status:
  0  done
  1  bad usage
  2  INPUT cannot be read or decoded
  3  OUTPUT cannot be written
  4  out of memory: the message names what could not be allocated
  a signal's own status (128 + its number in the shell) when one ended the tool
)";
}

// BOXBLUR_VERSION must be a macro that expands to a string literal, since it is joined with its
// neighbours at compile time. The line end is part of the text because the caller writes it out
// unchanged.
std::string_view VersionText() { return "boxblur " BOXBLUR_VERSION "\n"; }

}  // namespace boxblur
