#pragma once
// An output file that appears whole or not at all: bytes go to a temporary file beside the
// target, which is renamed over the target only when everything has been written.

#include <cstddef>
#include <string>

namespace boxblur {

class OutputFile {
 public:
  // Creates the temporary file in the target's folder; Error() tells when that failed.
  explicit OutputFile(std::string target);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless Commit() succeeded; the target is then untouched.
  ~OutputFile();

  bool Write(const void* data, std::size_t size);
  // Flushes the bytes to disk and puts the file in the target's place.
  bool Commit();

  // The system's words for the first failure; empty while there is none.
  const std::string& Error() const { return error_; }

 private:
  bool Fail(int error);

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace boxblur
