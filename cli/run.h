#pragma once
// One run of the tool: read and decode the input, blur it, write the output.

#include <ostream>

#include "cli/options.h"

namespace boxblur {

// The tool's exit statuses.
enum ExitStatus : int {
  kSuccess = 0,
  kBadUsage = 1,
  kInputFailed = 2,
  kOutputFailed = 3,
  kOutOfMemory = 4,
};

// Needs the imaging platform started. Failures are reported as one line on `errors`; the
// output is then left as it was (see output_file.h for the one exception). A progress line
// shows on standard error when it is a terminal, unless options.quiet.
ExitStatus Run(const Options& options, std::ostream& errors);

}  // namespace boxblur
