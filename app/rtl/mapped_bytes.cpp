/*
 * Keeps a byte buffer in a private anonymous mapping of whole pages, while the size callers see
 * may end inside the last page. Resize maps, moves or unmaps it, and the bytes past that size stay
 * zero, so growth has nothing to clear.
 */
#include "app/rtl/mapped_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace vcl {
namespace {

// With 4096-byte pages, 5000 gives 4096 + 4096 = 8192, and 8192 stays 8192.
std::size_t WholePages(std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size / page * page + (size % page == 0 ? 0 : page);
}

}  // namespace

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

MappedBytes::~MappedBytes() { Release(); }

void MappedBytes::Release() {
  if (data_ != nullptr) ::munmap(data_, mapped_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

bool MappedBytes::Resize(std::size_t size) {
  if (size == 0) {
    Release();
    return true;
  }
  // Keeps the rounding up to whole pages from overflowing.
  if (size > SIZE_MAX / 2) return false;
  const std::size_t pages = WholePages(size);
  if (pages != mapped_) {
    void* moved = data_ == nullptr
                      ? ::mmap(nullptr, pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                               -1, 0)
                      : ::mremap(data_, mapped_, pages, MREMAP_MAYMOVE);
    // A failed mremap leaves the old mapping in place, and no member has been changed yet, so the
    // buffer stays valid at its former size.
    if (moved == MAP_FAILED) return false;
    data_ = static_cast<std::uint8_t*>(moved);
    mapped_ = pages;
  }
  // A shrink within the last page leaves bytes there that a later growth must not show.
  if (size < size_) std::memset(data_ + size, 0, std::min(size_, mapped_) - size);
  size_ = size;
  return true;
}

}  // namespace vcl
