#pragma once
// The run-time library's in-memory stream and the adapter that lends it to the imaging layer
// through the stream interface.

#include <cstdint>
#include <span>
#include <string>

#include "app/rtl/mapped_bytes.h"
#include "app/stream/istream.h"

namespace vcl {

// Files larger than this are refused before any of them is read: no image the imaging layer
// accepts needs more.
inline constexpr std::uint64_t kMaxStreamFileSize = std::uint64_t{1} << 30;

class TMemoryStream {
 public:
  // Reads the whole of `fileName` (opened for reading only). Raises EFOpenError with the
  // message "ファイル <full path> は開けません。 <system error text> " when the file cannot be
  // opened or read (missing, a directory, no permission, larger than kMaxStreamFileSize),
  // and EOutOfMemory when its contents cannot be held. Whatever the stream held before is
  // kept on failure.
  void LoadFromFile(const std::string& fileName);

  // Reads the stream open on `fd` to its end, from where it stands: a regular file measured
  // first as above, anything else (standard input, a pipe) read until it ends and refused
  // once it grows past kMaxStreamFileSize. Returns 0, or the system's error number: EISDIR
  // for a folder, EFBIG past the limit. Throws std::bad_alloc when the bytes cannot be held.
  // Whatever the stream held before is kept on failure; `fd` stays open.
  int LoadFromDescriptor(int fd);

  // Valid until the stream is loaded again or destroyed.
  std::span<const std::uint8_t> Bytes() const { return bytes_.View(); }
  std::uint64_t Size() const { return bytes_.Size(); }

 private:
  MappedBytes bytes_;
};

// A read-only stream interface over a TMemoryStream. It does not own the stream, which must
// outlive it.
class TStreamAdapter : public Gdiplus::IStream {
 public:
  explicit TStreamAdapter(const TMemoryStream* stream);

  std::uint64_t Size() const override;
  bool Seek(std::uint64_t position) override;
  std::size_t Read(void* buffer, std::size_t count) override;

 private:
  const TMemoryStream* stream_;
  std::uint64_t position_ = 0;
};

}  // namespace vcl
