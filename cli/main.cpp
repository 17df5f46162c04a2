// boxblur: the blur filters as a command-line tool.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/codecs/imaging_platform.h"
#include "cli/deep_stack.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/run.h"

namespace {

// A standard stream closed by the caller would hand its number to the next file opened, and
// a message meant for standard error could land in the output file. Each closed one is held
// by a placeholder opened only as a path, which can be neither read nor written, so that
// using the stream fails as a closed one does. Output's is a folder: '/dev/stdout' would
// otherwise reopen the placeholder for writing.
void HoldClosedStandardStreams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int placeholder = ::open(fd == STDIN_FILENO ? "/dev/null" : "/", O_PATH);
    // The lowest free number is the closed one; any other would be no placeholder.
    if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
  }
}

// A reader that went away or a file size limit is an output that cannot be written, said
// in one line with its own status, not a silent death by signal.
void ReportBrokenPipesAndFileSizeLimits() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

// Help and version text on standard output, or the status of an output that took it not.
int Print(std::string_view text) {
  boxblur::OutputFile output{std::string(boxblur::kStandardStream)};
  if (output.Write(text.data(), text.size()) && output.Commit()) return boxblur::kSuccess;
  std::cerr << "boxblur: cannot write standard output: " << output.Error() << '\n';
  return boxblur::kOutputFailed;
}

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardStreams();
  ReportBrokenPipesAndFileSizeLimits();
  // Before any work, so that a signal at any point finds the handlers in place.
  boxblur::RemoveTemporaryFileOnSignals();
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const boxblur::ParseResult parsed =
      boxblur::ParseArguments(arguments, boxblur::DefaultThreadCount());
  if (const auto* usage = std::get_if<boxblur::UsageError>(&parsed)) {
    std::cerr << "boxblur: " << usage->reason << " (see 'boxblur --help')\n";
    return boxblur::kBadUsage;
  }
  if (std::holds_alternative<boxblur::HelpRequest>(parsed)) return Print(boxblur::HelpText());
  if (std::holds_alternative<boxblur::VersionRequest>(parsed)) {
    return Print(boxblur::VersionText());
  }
  const Gdiplus::ImagingPlatform platform;
  const std::optional<int> status = boxblur::RunOnDeepStack(
      [&] { return boxblur::Run(std::get<boxblur::Options>(parsed), std::cerr); });
  if (status) return *status;
  std::cerr << "boxblur: out of memory: a stack of " << boxblur::StackLimit() / 1024
            << " KiB (ulimit -s) is too small to work in, and no thread can start\n";
  return boxblur::kOutOfMemory;
}
