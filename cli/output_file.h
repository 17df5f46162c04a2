#pragma once
// Where the tool's result goes. A regular file (or a name not yet taken) appears whole or
// not at all: the bytes go to a temporary file in the folder of the file that the name
// leads to, symbolic links followed, which takes the file's place, owner and permission bits
// only when everything has been written. A device or a FIFO is written directly; standard
// output ("-") and a name of a descriptor the process holds are written through that
// descriptor as it stands. When the folder cannot take a temporary file, or the replacement
// could not keep the file's owner and group, a file that is writable is written over in
// place; one that is not is refused before any work.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace boxblur {

// Installs the handlers that remove a named temporary file on an interrupt, a hang-up or a
// termination request and then end the process by that same signal. A signal that comes
// while the output is written over a file in place ends the process once that write is
// done. Signals that the caller set to be ignored stay ignored. Call once, early.
void RemoveTemporaryFileOnSignals();

// The descriptor that `target` stands for: standard output for "-", N for a name that leads
// to this process's own descriptor N (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N).
std::optional<int> OutputDescriptor(const std::string& target);

class OutputFile {
 public:
  // Finds where `target` leads and checks that it can be written there, so that a result
  // that could not be kept is never computed; Error() tells when it cannot. No file shows
  // yet: a temporary file gets a name only when writing starts.
  explicit OutputFile(std::string target);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless Commit() succeeded; the target is then untouched.
  ~OutputFile();

  // Makes sure, before the first byte is written, that `size` bytes can be: over the file
  // size limit or on a full disk an in-place write then fails before it changes anything.
  bool Reserve(std::uint64_t size);
  // Appends bytes; the caller has the whole result ready before the first call.
  bool Write(const void* data, std::size_t size);
  // Flushes the bytes to disk and puts the file in the target's place.
  bool Commit();

  // The system's words for the first failure; empty while there is none.
  const std::string& Error() const { return error_; }

 private:
  enum class Mode { Replace, InPlace, Direct };

  bool Fail(int error);
  bool Start();
  // Opens the file itself for writing over it; false with errno set when it cannot.
  bool OpenInPlace();
  void HoldInPlace();
  // Makes a temporary file by a fresh name in the folder with `make`, which says whether it
  // did (errno set when not); another name is tried while the name is taken.
  bool MakeNamedTemporary(const std::function<bool(const char* name)>& make);
  bool StartNamedTemporary();
  bool LinkUnnamedTemporary();
  bool Replace();

  std::string target_;    // the name as given
  std::string resolved_;  // where its symbolic links lead
  std::string folder_;    // the folder of resolved_
  Mode mode_ = Mode::Replace;
  bool started_ = false;
  bool unnamed_ = false;  // an O_TMPFILE file, linked into the folder only at the end
  bool existed_ = false;  // a file to keep the owner and the permission bits of
  bool holding_ = false;  // signals held off while the file is written in place
  bool borrowed_ = false;  // a descriptor the process was given, not ours to close
  uid_t owner_ = 0;
  gid_t group_ = 0;
  mode_t permissions_ = 0;
  std::size_t written_ = 0;
  int fd_ = -1;
  std::string error_;
};

}  // namespace boxblur
