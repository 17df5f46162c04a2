#pragma once
// Bytes held in an anonymous mapping of their own. Growing it moves the pages (mremap) rather
// than copying them, so that bytes read from a stream of unknown length, in ever larger
// pieces, never take more memory than the last size asked for.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vcl {

class MappedBytes {
 public:
  MappedBytes() = default;
  MappedBytes(MappedBytes&& other) noexcept;
  MappedBytes& operator=(MappedBytes&& other) noexcept;
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;
  ~MappedBytes();

  // Makes the size `size`, keeping the bytes up to the smaller of the two sizes; new bytes
  // are 0. False, and nothing changed, when the system cannot give the memory.
  [[nodiscard]] bool Resize(std::size_t size);

  std::uint8_t* Data() { return data_; }
  std::span<const std::uint8_t> View() const { return {data_, size_}; }
  std::size_t Size() const { return size_; }

 private:
  void Release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // whole pages
};

}  // namespace vcl
