/*
 * Runs a program as a child process and collects what it prints, how it ended and its peak memory.
 * RunProcess prepares the arguments and limits, forks, and lets the child redirect its output into
 * two pipes before it executes the program. The parent drains both pipes first and only then
 * waits, since a child blocked on a full pipe would never exit. There is no time limit: the call
 * lasts until both pipes are closed and the child has ended.
 */
#include "tests/reliability/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "tests/reliability/file_access.h"

namespace reliability {
namespace {

class Pipe {
 public:
  Pipe() {
    // Close-on-exec keeps the original descriptors out of the program; the copies dup2 makes on
    // standard output and error do not carry the flag and stay open.
    if (::pipe2(ends_.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  int Read() const { return ends_[0]; }
  int Write() const { return ends_[1]; }
  void CloseRead() { Close(ends_[0]); }
  void CloseWrite() { Close(ends_[1]); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    // Marks the end as closed, so the destructor cannot close a number that has since been given
    // to another file.
    fd = -1;
  }
  std::array<int, 2> ends_{-1, -1};
};

// Reads both pipes until both writers are gone; either could fill up while the other waits.
void Drain(Pipe& out, std::string& outText, Pipe& err, std::string& errText) {
  std::array<pollfd, 2> fds{pollfd{out.Read(), POLLIN, 0}, pollfd{err.Read(), POLLIN, 0}};
  std::array<std::string*, 2> texts{&outText, &errText};
  int open = 2;
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Tests for any event, not just POLLIN: a hang-up without data must also reach the read that
      // returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips entries with a negative descriptor, so a finished pipe no longer wakes the
        // loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessLimits& limits) {
  // Everything the child needs is made before the fork: after it, only exec-safe calls.
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, which must not change from here on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  rlimit addressSpace{};
  if (limits.addressSpaceBytes) {
    addressSpace.rlim_cur = addressSpace.rlim_max = *limits.addressSpaceBytes;
  }

  Pipe out;
  Pipe err;
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(out.Write(), STDOUT_FILENO);
    ::dup2(err.Write(), STDERR_FILENO);
    if (limits.addressSpaceBytes) ::setrlimit(RLIMIT_AS, &addressSpace);
    if (limits.withoutFileAccessOverride) DropFileAccessOverrideForGood();
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // While the parent holds a write end, the pipe never reports end of file and Drain would not
  // return.
  out.CloseWrite();
  err.CloseWrite();

  ProcessResult result;
  Drain(out, result.standardOutput, err, result.standardError);
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  // A child either exits or is killed, so one of these two fields keeps its default. Status 127
  // also stands for a failed execv.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.peakResidentKiB = usage.ru_maxrss;
  return result;
}

}  // namespace reliability
