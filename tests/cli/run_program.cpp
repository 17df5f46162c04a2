/*
 * Starts programs as children for tests, with their output captured in files or on a
 * pseudo-terminal, and turns a failed start into an exception. RunProgram opens the standard files
 * and builds the arguments before forking; the child then applies the limits and user change it
 * was asked for and execs, while the parent waits and reads the captured files. RunOnTerminal
 * instead keeps reading the terminal and hands the growing text to a callback. Both use one
 * reserved exit status to report a failed setup, and both may start a shared copy of the program.
 */
#include "tests/cli/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/temporary_folder.h"
#include "tests/support/unprivileged.h"

namespace test_files {
namespace {

// The child has no other channel back to the parent, so a program that itself exits with 126 is
// reported as not started.
constexpr int kChildSetupFailed = 126;
// Other than nobody, whom parallel tests share: the thread limit counts every task of a user.
constexpr uid_t kLoneUser = 65533;

// The pointers borrow the buffers of `strings`, which must stay alive and unchanged until execv.
// Callers build the list before forking, so the child need not allocate.
std::vector<char*> Argv(std::vector<std::string>& strings) {
  std::vector<char*> argv;
  for (std::string& argument : strings) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// In the child: holds it to `limit` threads at once, as a user id that nothing else uses when
// it is root, who is held to no such limit. Async-signal-safe.
bool LimitThreads(std::uint64_t limit) {
  // Soft and hard limit are equal, so the program cannot raise its own limit once it is no longer
  // root. The user id changes last, because dropping it first would take away the right to change
  // the groups.
  const rlimit threads{limit, limit};
  return ::setrlimit(RLIMIT_NPROC, &threads) == 0 &&
         (::geteuid() != 0 ||
          (::setgroups(0, nullptr) == 0 && ::setgid(kLoneUser) == 0 && ::setuid(kLoneUser) == 0));
}

// In the child, between fork and exec: only async-signal-safe calls from here on.
[[noreturn]] void StartChild(const std::string& program, std::vector<char*>& argv,
                             const RunSettings& settings, int inFd, int outFd, int errFd) {
  // The descriptors passed in are close-on-exec, but dup2 clears that flag on its copies: the
  // program inherits just the three standard ones.
  if (::dup2(inFd, STDIN_FILENO) < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 ||
      ::dup2(errFd, STDERR_FILENO) < 0)
    ::_exit(kChildSetupFailed);
  // This has to follow the dup2 calls, which would open the descriptor again.
  if (settings.errorClosed) ::close(STDERR_FILENO);
  // From here a relative program path is resolved against the new directory. The change comes
  // before any drop of privileges, so the directory is entered with the rights of the test's own
  // user.
  if (::chdir(settings.workingDirectory.c_str()) != 0) ::_exit(kChildSetupFailed);
  const rlimit space{settings.addressSpaceLimit, settings.addressSpaceLimit};
  if (settings.addressSpaceLimit != 0 && ::setrlimit(RLIMIT_AS, &space) != 0)
    ::_exit(kChildSetupFailed);
  const rlimit size{settings.fileSizeLimit, settings.fileSizeLimit};
  if (settings.fileSizeLimit != 0 && ::setrlimit(RLIMIT_FSIZE, &size) != 0)
    ::_exit(kChildSetupFailed);
  if (settings.unprivileged && !BecomeUnprivileged()) ::_exit(kChildSetupFailed);
  if (settings.threadLimit != 0 && !LimitThreads(settings.threadLimit)) ::_exit(kChildSetupFailed);
  ::execv(program.c_str(), argv.data());
  ::_exit(kChildSetupFailed);
}

// The unprivileged user cannot enter a checkout that only its owner may, such as one under
// root's home: it runs a copy from a folder open to everyone, made once.
std::string ReachableCopy(const std::string& program) {
  // Both statics are set up by the first call, so later calls get the path of that first copy
  // whatever program they name. The folder is declared first because the copy is made inside it.
  static const TemporaryFolder folder;
  static const std::string copy = [&] {
    const std::filesystem::path path = folder / "boxblur";
    std::filesystem::copy_file(program, path);
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::others_read |
                                                    std::filesystem::perms::others_exec);
    return path.string();
  }();
  return copy;
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const RunSettings& settings) {
  const std::string started =
      settings.unprivileged || settings.threadLimit != 0 ? ReachableCopy(program) : program;
  // The child's output goes to files rather than pipes, so a chatty child can never block.
  TemporaryFolder capture;
  const std::filesystem::path outPath = capture / "out";
  const std::filesystem::path errPath = capture / "err";
  const std::filesystem::path inPath =
      settings.standardInput.empty() ? "/dev/null" : settings.standardInput;
  const int inFd = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  // The parent opens the capture files, so a child that changes user can still write to them
  // through the inherited descriptors despite mode 0600.
  int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  // The read end is closed before the fork, so no process holds it and the program's writes find a
  // broken pipe. The empty file made above stays behind, so the captured output reads as empty.
  if (settings.outputReaderGone) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    ::close(ends[0]);
    ::close(outFd);
    outFd = ends[1];
  }
  const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (inFd < 0 || outFd < 0 || errFd < 0) {
    throw std::runtime_error("cannot set up the standard files of " + program);
  }

  std::vector<std::string> argvStrings{started};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = Argv(argvStrings);

  const pid_t child = ::fork();
  if (child == 0) StartChild(started, argv, settings, inFd, outFd, errFd);
  ::close(inFd);
  ::close(outFd);
  ::close(errFd);
  if (child < 0) throw std::runtime_error("cannot fork");
  int status = 0;
  if (::waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");

  ProgramResult result;
  // A program ended by a signal leaves exitStatus at -1.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (result.exitStatus == kChildSetupFailed) throw std::runtime_error("cannot start " + started);
  const std::vector<std::uint8_t> out = ReadFile(outPath);
  const std::vector<std::uint8_t> err = ReadFile(errPath);
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  return result;
}

// Dropping privileges cannot be undone in the process that does it, so a child tries it and
// answers with its exit status.
bool CanRunUnprivileged() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(BecomeUnprivileged() ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TerminalResult RunOnTerminal(const std::string& given, const std::vector<std::string>& arguments,
                             const std::filesystem::path& workingDirectory,
                             const std::function<bool(pid_t, const std::string&)>& watch,
                             std::uint64_t threadLimit) {
  const std::string program = threadLimit != 0 ? ReachableCopy(given) : given;
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = Argv(argvStrings);

  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (::chdir(workingDirectory.c_str()) != 0) ::_exit(kChildSetupFailed);
    if (threadLimit != 0 && !LimitThreads(threadLimit)) ::_exit(kChildSetupFailed);
    ::execv(program.c_str(), argv.data());
    ::_exit(kChildSetupFailed);
  }
  if (child < 0) throw std::runtime_error("cannot start " + program + " on a pseudo-terminal");

  TerminalResult result;
  bool watching = true;
  for (;;) {
    pollfd readable{terminal, POLLIN, 0};
    // A timeout still falls through to `watch`, which lets it act on a program that is silent.
    const int ready = ::poll(&readable, 1, 50);
    if (ready > 0) {
      char buffer[4096];
      const ssize_t got = ::read(terminal, buffer, sizeof buffer);
      // EIO once the program has gone and the terminal has no other user.
      if (got <= 0) break;
      result.screen.append(buffer, static_cast<std::size_t>(got));
    }
    // Once `watch` wants no more calls, the loop goes on reading, so the program cannot block on a
    // full terminal and the screen text stays complete.
    if (watching) watching = watch(child, result.screen);
  }
  ::close(terminal);
  if (::waitpid(child, &result.waitStatus, 0) != child) throw std::runtime_error("waitpid failed");
  if (WIFEXITED(result.waitStatus) && WEXITSTATUS(result.waitStatus) == kChildSetupFailed) {
    throw std::runtime_error("cannot start " + program);
  }
  return result;
}

}  // namespace test_files
