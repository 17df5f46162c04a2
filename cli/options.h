#pragma once
// What the command line asks for, and the parser that turns an argument list into it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace boxblur {

enum class Filter { RunningSum, ThreePass };
enum class OutputFormat { Png, Bgra };

inline constexpr int kMaxThreads = 1024;

struct Options {
  Filter filter = Filter::RunningSum;
  std::int32_t radius = 5;
  std::int32_t iterations = 1;
  int threads = 1;
  bool time = false;
  std::string input;
  std::string output;
  OutputFormat format = OutputFormat::Png;

  bool operator==(const Options&) const = default;
};

struct HelpRequest {};

struct UsageError {
  std::string reason;
};

using ParseResult = std::variant<Options, HelpRequest, UsageError>;

// Parses the arguments after the program name. `defaultThreads` is what --threads falls
// back to when it is not given.
ParseResult ParseArguments(std::span<const std::string_view> arguments, int defaultThreads);

// All cores, as far as the system tells, within 1..kMaxThreads.
int DefaultThreadCount();

// The text that --help prints.
std::string_view HelpText();

}  // namespace boxblur
