#pragma once
// Runs a program as a child process and collects what it says.

#include <filesystem>
#include <string>
#include <vector>

namespace test_files {

struct ProgramResult {
  int exitStatus = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

struct RunSettings {
  // Where the program runs.
  std::filesystem::path workingDirectory;
  // Run as an unprivileged user, so that permissions apply even when the tests run as root.
  bool unprivileged = false;
};

// Runs `program` with `arguments`. Throws std::runtime_error when the child cannot be started
// (or cannot become unprivileged: check CanRunUnprivileged() first).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const RunSettings& settings);

// Whether this process may start children as the unprivileged user.
bool CanRunUnprivileged();

}  // namespace test_files
