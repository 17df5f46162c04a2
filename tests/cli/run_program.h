#pragma once
// Runs a program as a child process and collects what it says.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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
  // What the program reads on standard input; /dev/null when empty.
  std::filesystem::path standardInput = {};
  // The most address space the program may map, in bytes; 0 for no limit of the test's own.
  std::uint64_t addressSpaceLimit = 0;
  // The largest file the program may write, in bytes; 0 for no limit of the test's own.
  std::uint64_t fileSizeLimit = 0;
  // The most threads the program may run at once, counted for a user id that nothing else
  // uses, which it runs as; 0 for no limit and the test's own user.
  std::uint64_t threadLimit = 0;
  // Standard output is a pipe whose reader has gone; standard error is closed.
  bool outputReaderGone = false;
  bool errorClosed = false;
};

// Runs `program` with `arguments`. Throws std::runtime_error when the child cannot be started
// (or cannot become unprivileged: check CanRunUnprivileged() first). An unprivileged run
// starts a copy of the program kept in a folder of its own, reachable whatever the
// permissions of the folders above the build.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const RunSettings& settings);

// Whether this process may start children as the unprivileged user.
bool CanRunUnprivileged();

struct TerminalResult {
  int waitStatus = 0;  // as waitpid gives it
  std::string screen;  // every byte the program wrote to the terminal
};

// Runs `program` in `workingDirectory` with a pseudo-terminal as its standard input, output
// and error. `watch` sees the program's id and all it has written so far, after each new
// piece and at least every 50 ms, and returns false once it wants no more calls. A
// `threadLimit` other than 0 holds the program to that many threads, as RunSettings does.
TerminalResult RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& workingDirectory,
                             const std::function<bool(pid_t, const std::string&)>& watch,
                             std::uint64_t threadLimit = 0);

}  // namespace test_files
