#include "tests/cli/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/temporary_folder.h"
#include "tests/support/unprivileged.h"

namespace test_files {
namespace {

constexpr int kChildSetupFailed = 126;

// In the child, between fork and exec: only async-signal-safe calls from here on.
[[noreturn]] void StartChild(const std::string& program, std::vector<char*>& argv,
                             const RunSettings& settings, int outFd, int errFd) {
  if (::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(errFd, STDERR_FILENO) < 0)
    ::_exit(kChildSetupFailed);
  if (::chdir(settings.workingDirectory.c_str()) != 0) ::_exit(kChildSetupFailed);
  if (settings.unprivileged && !BecomeUnprivileged()) ::_exit(kChildSetupFailed);
  ::execv(program.c_str(), argv.data());
  ::_exit(kChildSetupFailed);
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const RunSettings& settings) {
  // The child's output goes to files rather than pipes, so a chatty child can never block.
  TemporaryFolder capture;
  const std::filesystem::path outPath = capture / "out";
  const std::filesystem::path errPath = capture / "err";
  const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (outFd < 0 || errFd < 0) throw std::runtime_error("cannot capture the output of " + program);

  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argvStrings) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) StartChild(program, argv, settings, outFd, errFd);
  ::close(outFd);
  ::close(errFd);
  if (child < 0) throw std::runtime_error("cannot fork");
  int status = 0;
  if (::waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");

  ProgramResult result;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (result.exitStatus == kChildSetupFailed) throw std::runtime_error("cannot start " + program);
  const std::vector<std::uint8_t> out = ReadFile(outPath);
  const std::vector<std::uint8_t> err = ReadFile(errPath);
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  return result;
}

bool CanRunUnprivileged() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(BecomeUnprivileged() ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace test_files
