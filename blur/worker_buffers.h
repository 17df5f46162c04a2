#pragma once
// A buffer of the same size for each worker of a team, all allocated before any thread
// starts, so that running out raises before any byte has changed, and left unwritten: each
// worker's first touch of its pages is its own.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace blur {

class WorkerBuffers {
 public:
  WorkerBuffers(int workers, std::size_t bytesEach)
      : bytesEach_(bytesEach),
        bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(workers) *
                                                              bytesEach)) {}

  std::uint8_t* Of(int worker) const {
    return bytes_.get() + static_cast<std::size_t>(worker) * bytesEach_;
  }

 private:
  std::size_t bytesEach_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace blur
