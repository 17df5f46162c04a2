// boxblur: the blur filters as a command-line tool.
#include <iostream>
#include <string_view>
#include <variant>
#include <vector>

#include "app/codecs/imaging_platform.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/run.h"

int main(int argc, char** argv) {
  // Before any thread starts, so that all of them leave these signals to the one waiting.
  boxblur::RemoveTemporaryFileOnSignals();
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const boxblur::ParseResult parsed =
      boxblur::ParseArguments(arguments, boxblur::DefaultThreadCount());
  if (const auto* usage = std::get_if<boxblur::UsageError>(&parsed)) {
    std::cerr << "boxblur: " << usage->reason << " (see 'boxblur --help')\n";
    return boxblur::kBadUsage;
  }
  if (std::holds_alternative<boxblur::HelpRequest>(parsed)) {
    std::cout << boxblur::HelpText();
    return boxblur::kSuccess;
  }
  if (std::holds_alternative<boxblur::VersionRequest>(parsed)) {
    std::cout << boxblur::VersionText();
    return boxblur::kSuccess;
  }
  const Gdiplus::ImagingPlatform platform;
  return boxblur::Run(std::get<boxblur::Options>(parsed), std::cerr);
}
