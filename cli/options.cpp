#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace boxblur {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only an optional sign and decimal digits: no spaces, no "0x", no "1e3", nothing after the
// number, and nothing outside the 32-bit range.
std::optional<std::int32_t> ParseInt32(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) return std::nullopt;
  // from_chars takes a leading minus but not a plus.
  if (text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// By extension, in any letter case; a bare ".png" is a hidden file's name, not an extension.
std::optional<OutputFormat> FormatOf(std::string_view output) {
  std::string extension = std::filesystem::path(output).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") return OutputFormat::Png;
  if (extension == ".bgra") return OutputFormat::Bgra;
  return std::nullopt;
}

// Walks the arguments once; each option that takes a value takes it from "--name=value" or
// from the next argument.
class Parser {
 public:
  Parser(std::span<const std::string_view> arguments, int defaultThreads) : arguments_(arguments) {
    options_.threads = defaultThreads;
  }

  ParseResult Parse() {
    std::vector<std::string_view> operands;
    bool optionsEnded = false;
    for (next_ = 0; next_ < arguments_.size();) {
      const std::string_view argument = arguments_[next_++];
      // A lone "-" is an operand, as it is for most tools.
      if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
        operands.push_back(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (!argument.starts_with("--")) {
        return UsageError{"unknown option " + Quoted(argument)};
      } else if (auto outcome = Option(argument)) {
        return *outcome;
      }
    }
    return Operands(operands);
  }

 private:
  // Handles one option; returns a result only when parsing stops there.
  std::optional<ParseResult> Option(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = argument.substr(equals + 1);

    if (name == "--help" || name == "--time") {
      if (attached) return UsageError{"option " + Quoted(name) + " takes no value"};
      if (name == "--help") return HelpRequest{};
      options_.time = true;
      return std::nullopt;
    }
    if (name != "--filter" && name != "--radius" && name != "--iterations" && name != "--threads") {
      return UsageError{"unknown option " + Quoted(name)};
    }
    if (!attached && next_ == arguments_.size()) {
      return UsageError{"option " + Quoted(name) + " needs a value"};
    }
    const std::string_view value = attached ? *attached : arguments_[next_++];

    if (name == "--filter") {
      if (value == "running-sum") {
        options_.filter = Filter::RunningSum;
      } else if (value == "three-pass") {
        options_.filter = Filter::ThreePass;
      } else {
        return UsageError{"unknown filter " + Quoted(value) + ": use running-sum or three-pass"};
      }
      return std::nullopt;
    }
    const std::optional<std::int32_t> number = ParseInt32(value);
    if (name == "--threads") {
      if (!number || *number < 1 || *number > kMaxThreads) {
        return UsageError{"invalid thread count " + Quoted(value) + ": use 1 to " +
                          std::to_string(kMaxThreads)};
      }
      options_.threads = *number;
      return std::nullopt;
    }
    if (!number) {
      return UsageError{"invalid " + std::string(name.substr(2)) + " " + Quoted(value) +
                        ": not a 32-bit integer"};
    }
    (name == "--radius" ? options_.radius : options_.iterations) = *number;
    return std::nullopt;
  }

  ParseResult Operands(const std::vector<std::string_view>& operands) {
    if (operands.size() < 2) {
      return UsageError{operands.empty() ? "missing INPUT and OUTPUT" : "missing OUTPUT"};
    }
    if (operands.size() > 2) return UsageError{"extra operand " + Quoted(operands[2])};
    options_.input = operands[0];
    options_.output = operands[1];
    const std::optional<OutputFormat> format = FormatOf(options_.output);
    if (!format) {
      return UsageError{"output " + Quoted(options_.output) + " must end in .png or .bgra"};
    }
    options_.format = *format;
    return options_;
  }

  std::span<const std::string_view> arguments_;
  std::size_t next_ = 0;
  Options options_;
};

}  // namespace

ParseResult ParseArguments(std::span<const std::string_view> arguments, int defaultThreads) {
  return Parser(arguments, defaultThreads).Parse();
}

int DefaultThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp<unsigned>(cores, 1, kMaxThreads));
}

std::string_view HelpText() {
  return R"(Usage: boxblur [OPTION]... INPUT OUTPUT
Blurs the image INPUT with an integer box blur and writes the result to OUTPUT.

INPUT is any image the program decodes (BMP, PNG, JPEG, GIF, ...); its content, not its
name, decides the format. OUTPUT's extension picks what is written:
  .png    an 8-bit RGBA PNG image
  .bgra   raw bytes B, G, R, A per pixel, rows top to bottom, no header, no padding
OUTPUT is replaced only when the whole result has been written.

Options:
  --filter running-sum|three-pass
                     running-sum (the default): a square box of the radius, rows then
                     columns, each the given number of iterations;
                     three-pass: three box passes of radii N-1, N-1 and N, bell-shaped
  --radius N         pixels on each side of the centre, a 32-bit integer (default 5);
                     0 or less leaves the image as it is
  --iterations N     running-sum only: how often each row and column is blurred,
                     a 32-bit integer (default 1)
  --threads N        threads to blur with, 1 to 1024 (default: all cores); the result
                     is the same for any count
  --time             print the decode, blur and encode times on standard error
  --help             print this help and exit
  --                 end of options: what follows are INPUT and OUTPUT

Exit status: 0 done, 1 bad usage, 2 INPUT cannot be read or decoded,
3 OUTPUT cannot be written.
)";
}

}  // namespace boxblur
