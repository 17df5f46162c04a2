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
};

// Needs the imaging platform started. Failures are reported as one line on `errors`; the
// output is then left as it was.
ExitStatus Run(const Options& options, std::ostream& errors);

}  // namespace boxblur
