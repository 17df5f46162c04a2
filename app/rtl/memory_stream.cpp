#include "app/rtl/memory_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "app/rtl/sysutils.h"

namespace vcl {
namespace {

// The framework's wording, kept as it stands, trailing space included.
EFOpenError FileOpenError(const std::string& fullPath, int error) {
  return EFOpenError("ファイル " + fullPath + " は開けません。 " +
                     std::system_category().message(error) + " ");
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Room for `size` bytes, or std::bad_alloc.
void Resize(MappedBytes& bytes, std::size_t size) {
  if (!bytes.Resize(size)) throw std::bad_alloc();
}

// Reads exactly `buffer.Size()` bytes unless the file ends first (it shrank since it was
// measured); returns the count read, or -1 with errno set.
ssize_t ReadFully(int fd, MappedBytes& buffer) {
  std::size_t done = 0;
  while (done < buffer.Size()) {
    const ssize_t got = ::read(fd, buffer.Data() + done, buffer.Size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// A regular file of `size` bytes into `contents`; 0 or the system's error number.
int ReadMeasured(int fd, std::uint64_t size, MappedBytes& contents) {
  if (size > kMaxStreamFileSize) return EFBIG;
  Resize(contents, static_cast<std::size_t>(size));
  const ssize_t read = ReadFully(fd, contents);
  if (read < 0) return errno;
  Resize(contents, static_cast<std::size_t>(read));
  return 0;
}

// A stream of no known length into `contents`, growing it geometrically without a copy: one
// byte past the limit is enough to refuse it. A descriptor left non-blocking by whoever
// handed it over is waited on rather than taken for an error.
int ReadUnmeasured(int fd, MappedBytes& contents) {
  constexpr std::uint64_t kFirstChunk = std::uint64_t{1} << 16;
  std::size_t filled = 0;
  for (;;) {
    if (filled == contents.Size()) {
      if (filled > kMaxStreamFileSize) return EFBIG;
      Resize(contents, static_cast<std::size_t>(
                           std::min(std::max<std::uint64_t>(std::uint64_t{filled} * 2, kFirstChunk),
                                    kMaxStreamFileSize + 1)));
    }
    const ssize_t got = ::read(fd, contents.Data() + filled, contents.Size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd readable{fd, POLLIN, 0};
      if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return errno;
      continue;
    }
    if (got < 0) return errno;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  Resize(contents, filled);
  return 0;
}

}  // namespace

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  // The expanded name is the one opened, so that the file read is the file an error names.
  const std::string fullPath = ExpandFileName(fileName);
  // O_NONBLOCK so that a FIFO in the file's place cannot hold the open until a writer
  // appears; it changes nothing for the regular files that get past the fstat below.
  const FileDescriptor file(::open(fullPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) throw FileOpenError(fullPath, errno);

  // Checked on the opened descriptor, not on the name, so that what is measured is what is read.
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) throw FileOpenError(fullPath, errno);
  if (S_ISDIR(status.st_mode)) throw FileOpenError(fullPath, EISDIR);
  // Devices, pipes and sockets have no length to read whole, and reading some of them has
  // side effects or never ends.
  if (!S_ISREG(status.st_mode)) throw FileOpenError(fullPath, EINVAL);

  // Filled apart from bytes_ so that a failure leaves the previous contents in place.
  MappedBytes contents;
  int error = 0;
  try {
    error = ReadMeasured(file.Get(), static_cast<std::uint64_t>(status.st_size), contents);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  if (error != 0) throw FileOpenError(fullPath, error);
  bytes_ = std::move(contents);
}

int TMemoryStream::LoadFromDescriptor(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  MappedBytes contents;
  const int error = S_ISREG(status.st_mode)
                        ? ReadMeasured(fd, static_cast<std::uint64_t>(status.st_size), contents)
                        : ReadUnmeasured(fd, contents);
  if (error == 0) bytes_ = std::move(contents);
  return error;
}

TStreamAdapter::TStreamAdapter(const TMemoryStream* stream) : stream_(stream) {
  assert(stream != nullptr);
}

std::uint64_t TStreamAdapter::Size() const { return stream_->Size(); }

bool TStreamAdapter::Seek(std::uint64_t position) {
  if (position > Size()) return false;
  position_ = position;
  return true;
}

std::size_t TStreamAdapter::Read(void* buffer, std::size_t count) {
  // The stream may have been reloaded shorter since the last read.
  const std::uint64_t available = Size() - std::min(position_, Size());
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, available));
  if (n > 0) std::memcpy(buffer, stream_->Bytes().data() + position_, n);
  position_ += n;
  return n;
}

}  // namespace vcl
