#include "cli/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/options.h"

namespace boxblur {
namespace {

// The kernel's own limit on symbolic links in one lookup.
constexpr int kMaxLinks = 40;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The named temporary file of this process, for the signal handler to remove. The name is
// published before the file is made and withdrawn after the file is renamed or removed:
// removing a name whose file is not there yet, or any more, does nothing.
char g_temporary[PATH_MAX + 64];
std::atomic<bool> g_temporaryNamed{false};

// Whether a signal may end the tool now. While a step that must not be cut short runs
// (making, renaming or removing the temporary file, writing over the output in place) the
// step is held, and a signal that comes then is kept, to end the tool when the step is done.
constexpr int kFree = 0;
constexpr int kHeld = -1;
constexpr int kEnding = -2;
std::atomic<int> g_step{kFree};  // or the signal kept while held
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads these");

// Removes the temporary file and ends the process by `signal` with its default action, so
// that the caller sees what ended the tool. Async-signal-safe.
[[noreturn]] void EndBy(int signal) {
  if (g_temporaryNamed.load()) ::unlink(g_temporary);
  ::signal(signal, SIG_DFL);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // a signal whose default action is not to end: not one of ours
}

// On whichever thread the signal lands.
void OnSignal(int signal) {
  int step = g_step.load();
  for (;;) {
    if (step == kHeld) {
      if (g_step.compare_exchange_weak(step, signal)) return;
    } else if (step == kFree) {
      if (g_step.compare_exchange_weak(step, kEnding)) EndBy(signal);
    } else {
      return;  // a signal is kept already, or the tool is ending
    }
  }
}

// Holds the signals off until Release(). A handler that is already ending the tool on
// another thread is left to do so.
void Hold() {
  int step = kFree;
  while (!g_step.compare_exchange_weak(step, kHeld)) {
    if (step == kEnding) {
      for (;;) ::pause();
    }
    step = kFree;
  }
}

// Ends the tool by the signal that came while held, if one did.
void Release() {
  int step = kHeld;
  if (g_step.compare_exchange_strong(step, kFree) || step <= 0) return;
  g_step.store(kEnding);
  EndBy(step);
}

// Publishes `name` as the temporary file's, for the handler; false when it is too long to.
bool Publish(const std::string& name) {
  if (name.size() >= sizeof g_temporary) return false;
  name.copy(g_temporary, name.size());
  g_temporary[name.size()] = '\0';
  g_temporaryNamed.store(true);
  return true;
}

// The folder part of `path`, as the kernel would look it up: no ".." folded.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Where the symbolic link at `path`, of `size` bytes as lstat gives them, leads, looked up as
// the kernel would: relative to the link's folder. 0, or the system's error number.
int FollowLink(std::string& path, off_t size) {
  std::vector<char> link(static_cast<std::size_t>(size) + 2);
  const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
  if (length < 0) return errno;
  if (static_cast<std::size_t>(length) >= link.size()) return ENAMETOOLONG;
  const std::string destination(link.data(), static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  path = destination.starts_with('/') || slash == std::string::npos
             ? destination
             : path.substr(0, slash + 1) + destination;
  return 0;
}

// Whether this process may give a file it makes `owner` and `group`.
bool MayGiveAway(uid_t owner, gid_t group) {
  if (::geteuid() == 0) return true;
  if (owner != ::geteuid()) return false;
  if (group == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The number that `path` names in this process's folder of open descriptors, if it does.
std::optional<int> DescriptorEntry(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string_view name = std::string_view(path).substr(slash + 1);
  int number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  // Digits only, and no leading zero, which the kernel does not take either.
  if (name.empty() || !IsDigit(name.front()) || (name.size() > 1 && name.front() == '0') ||
      error != std::errc() || end != name.data() + name.size()) {
    return std::nullopt;
  }
  struct stat folder {}, own {};
  if (::stat(FolderOf(path).c_str(), &folder) != 0) return std::nullopt;
  for (const char* descriptors : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    if (::stat(descriptors, &own) == 0 && SameFile(folder, own)) return number;
  }
  return std::nullopt;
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

std::optional<int> OutputDescriptor(const std::string& target) {
  if (target == kStandardStream) return STDOUT_FILENO;
  std::string path = target;
  for (int links = 0; links <= kMaxLinks; ++links) {
    if (const std::optional<int> number = DescriptorEntry(path)) return number;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode) ||
        FollowLink(path, status.st_size) != 0) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void RemoveTemporaryFileOnSignals() {
  struct sigaction taken {};
  taken.sa_handler = OnSignal;
  // Interrupted system calls go on; one of these signals waits while another is handled.
  taken.sa_flags = SA_RESTART;
  ::sigemptyset(&taken.sa_mask);
  for (const int signal : kCleanupSignals) ::sigaddset(&taken.sa_mask, signal);
  for (const int signal : kCleanupSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      ::sigaction(signal, &taken, nullptr);
    }
  }
}

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
  // The kernel finds no file by an empty name, but the folder of one is ".": without this the
  // refusal would come only at the rename, after all the work.
  if (target_.empty()) {
    Fail(ENOENT);
    return;
  }
  if (const std::optional<int> descriptor = OutputDescriptor(target_)) {
    // Written where it stands, at its offset and in its mode (appending stays appending):
    // reopening it would start a new offset, and replacing it another file.
    mode_ = Mode::Direct;
    started_ = true;
    borrowed_ = true;
    const int flags = ::fcntl(*descriptor, F_GETFL);
    if (flags < 0) {
      Fail(errno);
    } else if ((flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_RDONLY) {
      Fail(EBADF);
    } else {
      fd_ = *descriptor;
    }
    return;
  }
  // What the kernel finds at the name, every link followed: a device, a FIFO or a socket
  // is written as it is.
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
    if (const int error = FollowLink(resolved_, status.st_size); error != 0) {
      Fail(error);
      break;
    }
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
    // A replacement is a file of this process's: one it may not give the owner and group of
    // the file it replaces would take the file from them. Such a file is written in place
    // when it lets this process write it, as cp does (in a folder with the sticky bit that
    // is also the only way in), and refused otherwise, before any work.
    if (!MayGiveAway(owner_, group_)) {
      if (!OpenInPlace()) Fail(errno);
      return;
    }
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
  if ((refusal == EACCES || refusal == EPERM) && existed_ && OpenInPlace()) return;
  Fail(refusal);
}

bool OutputFile::OpenInPlace() {
  // Not through a link that took the file's place since it was looked at.
  fd_ = ::open(resolved_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd_ < 0) return false;
  mode_ = Mode::InPlace;
  return true;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0 && !borrowed_) ::close(fd_);
  if (holding_) Release();
  Hold();
  if (g_temporaryNamed.load()) ::unlink(g_temporary);
  g_temporaryNamed.store(false);
  Release();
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
  if (mode_ == Mode::InPlace) HoldInPlace();
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever handed it over: waited on, as a blocking
      // one would be.
      pollfd writable{fd_, POLLOUT, 0};
      if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return Fail(errno);
      continue;
    }
    if (written < 0) return Fail(errno);
    bytes += written;
    size -= static_cast<std::size_t>(written);
    written_ += static_cast<std::size_t>(written);
  }
  return true;
}

void OutputFile::HoldInPlace() {
  // Over the file in place, a signal could leave it half old, half new: held off from the
  // first byte to the end of Commit().
  if (holding_) return;
  Hold();
  holding_ = true;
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

bool OutputFile::MakeNamedTemporary(const std::function<bool(const char* name)>& make) {
  for (;;) {
    const std::string name = TemporaryName(folder_);
    Hold();
    if (!Publish(name)) {
      Release();
      return Fail(ENAMETOOLONG);
    }
    const bool made = make(name.c_str());
    const int error = errno;
    if (!made) g_temporaryNamed.store(false);
    Release();
    if (made) return true;
    if (error != EEXIST) return Fail(error);
  }
}

bool OutputFile::StartNamedTemporary() {
  return MakeNamedTemporary([this](const char* name) {
    fd_ = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    return fd_ >= 0;
  });
}

bool OutputFile::LinkUnnamedTemporary() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  return MakeNamedTemporary([&self](const char* name) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
  });
}

bool OutputFile::Commit() {
  if (!error_.empty() || (!started_ && !Start())) return false;
  if (mode_ == Mode::Direct) {
    if (borrowed_) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || Fail(errno);
  }
  if (mode_ == Mode::InPlace) {
    HoldInPlace();
    // The old contents may have been longer.
    if (::ftruncate(fd_, static_cast<off_t>(written_)) != 0) return Fail(errno);
  } else if (existed_) {
    // Owner first: changing it clears the set-user and set-group bits. It was found to be
    // ours to give before the work; a system that says otherwise now keeps the old file.
    if (::fchown(fd_, owner_, group_) != 0 || ::fchmod(fd_, permissions_) != 0) {
      return Fail(errno);
    }
  }
  // Without the flush a crash just after the rename could leave an empty file in the
  // target's place on some file systems.
  if (::fsync(fd_) != 0) return Fail(errno);
  if (mode_ == Mode::Replace && unnamed_ && !LinkUnnamedTemporary()) return false;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail(errno);
  if (mode_ == Mode::InPlace) {
    holding_ = false;
    Release();
    return true;
  }
  return Replace();
}

bool OutputFile::Replace() {
  Hold();
  const bool renamed = std::rename(g_temporary, resolved_.c_str()) == 0;
  const int error = errno;
  if (renamed) g_temporaryNamed.store(false);
  Release();
  return renamed || Fail(error);
}

bool OutputFile::Fail(int error) {
  if (error_.empty()) error_ = std::system_category().message(error);
  return false;
}

}  // namespace boxblur
