#pragma once
// Runs a program to its end and collects what the tests look at: its exit, both output
// streams and the most memory it held.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reliability {

struct ProcessLimits {
  // Caps the child's address space (RLIMIT_AS), so that an allocation past it fails.
  std::optional<std::uint64_t> addressSpaceBytes;
  // Runs the child without the capabilities that let root ignore file permissions.
  bool withoutFileAccessOverride = false;
};

struct ProcessResult {
  int exitStatus = -1;  // -1 when the child did not exit normally
  int signal = 0;       // the signal that ended it, 0 if none
  std::string standardOutput;
  std::string standardError;
  std::int64_t peakResidentKiB = 0;
};

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessLimits& limits = {});

}  // namespace reliability
