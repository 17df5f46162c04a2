#include "cli/output_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace boxblur {
namespace {

// The permissions a newly created file would get: mkstemp's 0600 would otherwise make the
// output private to its owner. Reading the mask means setting it; nothing else runs then.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
  std::filesystem::path folder = std::filesystem::path(target_).parent_path();
  if (folder.empty()) folder = ".";
  // A fixed short name, so that a target name near the length limit still leaves room.
  std::string name = (folder / ".boxblur-XXXXXX").string();
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) {
    Fail(errno);
    return;
  }
  temporary_ = name;
  if (::fchmod(fd_, NewFileMode()) != 0) Fail(errno);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (!error_.empty()) return false;
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(errno);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool OutputFile::Commit() {
  if (!error_.empty()) return false;
  // Without the flush a crash just after the rename could leave an empty file in the
  // target's place on some file systems.
  if (::fsync(fd_) != 0) return Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail(errno);
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail(errno);
  temporary_.clear();
  return true;
}

bool OutputFile::Fail(int error) {
  if (error_.empty()) error_ = std::system_category().message(error);
  return false;
}

}  // namespace boxblur
