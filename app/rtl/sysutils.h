#pragma once
// The run-time library's exceptions and file-name helpers.

#include <stdexcept>
#include <string>

namespace vcl {

// Base of every exception the class library raises; what() is the message the standard
// error box shows.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// Memory ran out, or a picture would take more than it may. Made without a message, it
// reads as the framework's own words for memory that ran out.
class EOutOfMemory : public Exception {
 public:
  static constexpr char kMessage[] = "メモリが足りません";
  EOutOfMemory() : Exception(kMessage) {}
  using Exception::Exception;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

class EFileStreamError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A file that cannot be opened or read.
class EFOpenError : public EFileStreamError {
 public:
  using EFileStreamError::EFileStreamError;
};

// `fileName` made absolute against the current working directory, with "." and ".."
// segments resolved; symbolic links are left as they are.
std::string ExpandFileName(const std::string& fileName);

}  // namespace vcl
