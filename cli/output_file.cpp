#include "cli/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/options.h"

namespace boxblur {
namespace {

// The kernel's own limit on symbolic links in one lookup.
constexpr int kMaxLinks = 40;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The named temporary file of this process, if any. A mutex rather than a signal handler's
// flag: the signals are taken by a thread of their own (see RemoveTemporaryFileOnSignals),
// so creating or renaming the file and publishing its name happen as one step.
std::mutex g_temporaryMutex;
std::string g_temporary;

// Waits for one of `signals`, removes the temporary file, and ends the process by that
// signal with its default action, so that the caller sees what ended the tool.
void TakeSignals(sigset_t signals) {
  int signal = 0;
  while (::sigwait(&signals, &signal) != 0) {
  }
  // Held until the end: nothing may make a new temporary file any more.
  g_temporaryMutex.lock();
  if (!g_temporary.empty()) ::unlink(g_temporary.c_str());
  ::signal(signal, SIG_DFL);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
}

// The folder part of `path`, as the kernel would look it up: no ".." folded.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A fresh name in `folder` for a temporary file; random so that two runs never meet.
std::string TemporaryName(const std::string& folder) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[8] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // Without entropy the name only has to differ from the last try.
    static unsigned counter = 0;
    for (unsigned char& byte : random) byte = static_cast<unsigned char>(++counter * 131u);
  }
  std::string name = folder + "/.boxblur-";
  for (const unsigned char byte : random) name += kLetters[byte % kLetters.size()];
  return name;
}

}  // namespace

void RemoveTemporaryFileOnSignals() {
  sigset_t signals;
  ::sigemptyset(&signals);
  for (const int signal : kCleanupSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      ::sigaddset(&signals, signal);
    }
  }
  // Blocked here, before any other thread exists, so that every thread inherits the mask
  // and only the waiting thread takes them.
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    std::thread(TakeSignals, signals).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the signals keep their default action, which still ends the
    // tool; a named temporary file would then be left, an unnamed one never is.
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
  if (target_ == kStandardStream) {
    mode_ = Mode::Direct;
    fd_ = STDOUT_FILENO;
    started_ = true;
    return;
  }
  // What the kernel finds at the name, every link followed (the /proc links behind
  // /dev/stdout too): a device, a FIFO or a socket is written as it is.
  struct stat status {};
  if (::stat(target_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    if (S_ISDIR(status.st_mode)) Fail(EISDIR);
    mode_ = Mode::Direct;
    resolved_ = target_;
    return;
  }
  // Follows the links one by one, so that a link's target is the file replaced, in its own
  // folder, and a dangling link leads to the file it names.
  resolved_ = target_;
  for (int links = 0;; ++links) {
    if (::lstat(resolved_.c_str(), &status) != 0) {
      if (errno != ENOENT) Fail(errno);
      break;
    }
    if (!S_ISLNK(status.st_mode)) {
      existed_ = true;
      break;
    }
    if (links == kMaxLinks) {
      Fail(ELOOP);
      break;
    }
    std::vector<char> link(static_cast<std::size_t>(status.st_size) + 2);
    const ssize_t length = ::readlink(resolved_.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<std::size_t>(length) >= link.size()) {
      Fail(length < 0 ? errno : ENAMETOOLONG);
      break;
    }
    const std::string destination(link.data(), static_cast<std::size_t>(length));
    const std::size_t slash = resolved_.rfind('/');
    resolved_ = destination.starts_with('/') || slash == std::string::npos
                    ? destination
                    : resolved_.substr(0, slash + 1) + destination;
  }
  if (!error_.empty()) return;
  folder_ = FolderOf(resolved_);

  if (existed_ && S_ISDIR(status.st_mode)) {
    Fail(EISDIR);
    return;
  }
  if (existed_ && !S_ISREG(status.st_mode)) {
    // Replacing a device or a FIFO would take its place instead of writing to it.
    mode_ = Mode::Direct;
    return;
  }
  if (existed_) {
    owner_ = status.st_uid;
    group_ = status.st_gid;
    permissions_ = status.st_mode & 07777;
  }
  // Unnamed until it is complete: nothing to clean up after a crash. The mode is a new
  // file's, the umask applied.
  fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    unnamed_ = true;
    return;
  }
  int refusal = errno;
  // File systems without unnamed files: a named one, made when writing starts.
  if (refusal == EOPNOTSUPP || refusal == EISDIR || refusal == EINVAL) {
    if (::faccessat(AT_FDCWD, folder_.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return;
    refusal = errno;
  }
  if ((refusal == EACCES || refusal == EPERM) && existed_) {
    fd_ = ::open(resolved_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ >= 0) {
      mode_ = Mode::InPlace;
      return;
    }
  }
  Fail(refusal);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0 && target_ != kStandardStream) ::close(fd_);
  const std::lock_guard lock(g_temporaryMutex);
  if (!g_temporary.empty()) ::unlink(g_temporary.c_str());
  g_temporary.clear();
}

bool OutputFile::Reserve(std::uint64_t size) {
  if (!error_.empty() || (!started_ && !Start())) return false;
  if (mode_ == Mode::Direct || size == 0) return true;
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    return Fail(EFBIG);
  }
  // The blocks only, the length kept: a file system that cannot reserve them still gets the
  // write.
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
    return Fail(errno);
  }
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (!error_.empty() || (!started_ && !Start())) return false;
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(errno);
    bytes += written;
    size -= static_cast<std::size_t>(written);
    written_ += static_cast<std::size_t>(written);
  }
  return true;
}

bool OutputFile::Start() {
  started_ = true;
  if (mode_ == Mode::Direct) {
    // Blocks for a FIFO until a reader comes, as any writer would.
    fd_ = ::open(resolved_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return fd_ >= 0 || Fail(errno);
  }
  if (mode_ == Mode::InPlace || unnamed_) return true;
  return StartNamedTemporary();
}

bool OutputFile::StartNamedTemporary() {
  const std::lock_guard lock(g_temporaryMutex);
  for (;;) {
    std::string name = TemporaryName(folder_);
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0) {
      g_temporary = std::move(name);
      return true;
    }
    if (errno != EEXIST) return Fail(errno);
  }
}

bool OutputFile::LinkUnnamedTemporary() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  const std::lock_guard lock(g_temporaryMutex);
  for (;;) {
    std::string name = TemporaryName(folder_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      g_temporary = std::move(name);
      return true;
    }
    if (errno != EEXIST) return Fail(errno);
  }
}

bool OutputFile::Commit() {
  if (!error_.empty() || (!started_ && !Start())) return false;
  if (mode_ == Mode::Direct) {
    if (target_ == kStandardStream) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || Fail(errno);
  }
  if (mode_ == Mode::InPlace) {
    // The old contents may have been longer.
    if (::ftruncate(fd_, static_cast<off_t>(written_)) != 0) return Fail(errno);
  } else if (existed_) {
    // Owner first: changing it clears the set-user and set-group bits. Someone who may not
    // give the file away gets it as their own, without those bits.
    mode_t permissions = permissions_;
    if (::fchown(fd_, owner_, group_) != 0) permissions &= ~mode_t{S_ISUID | S_ISGID};
    if (::fchmod(fd_, permissions) != 0) return Fail(errno);
  }
  // Without the flush a crash just after the rename could leave an empty file in the
  // target's place on some file systems.
  if (::fsync(fd_) != 0) return Fail(errno);
  if (mode_ == Mode::Replace && unnamed_ && !LinkUnnamedTemporary()) return false;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail(errno);
  return mode_ == Mode::InPlace || Replace();
}

bool OutputFile::Replace() {
  const std::lock_guard lock(g_temporaryMutex);
  if (std::rename(g_temporary.c_str(), resolved_.c_str()) != 0) return Fail(errno);
  g_temporary.clear();
  return true;
}

bool OutputFile::Fail(int error) {
  if (error_.empty()) error_ = std::system_category().message(error);
  return false;
}

}  // namespace boxblur
