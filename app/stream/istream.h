#pragma once
// The read-only byte stream from which bitmaps are decoded; the run-time library adapts its
// memory stream to it. Stands in for the platform's COM stream interface.

#include <cstddef>
#include <cstdint>

namespace Gdiplus {

class IStream {
 public:
  virtual ~IStream() = default;

  // Total length of the stream in bytes.
  virtual std::uint64_t Size() const = 0;
  // Moves the read position; false (and no move) when the position lies past the end.
  virtual bool Seek(std::uint64_t position) = 0;
  // Copies up to `count` bytes from the read position and advances it; returns how many.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
};

}  // namespace Gdiplus
