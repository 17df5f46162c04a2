#pragma once
// Threads for the whole-image copies, fills and conversions that the layer makes on behalf of
// the calling thread. Such a copy is bound by memory bandwidth, which one core cannot use up:
// a filter that runs on many threads would otherwise wait on one for every copy the layer
// makes for it. The count is the calling thread's own, 1 unless a TScopedCopyThreads on that
// thread says more, so that a caller on one thread (the window) never gets threads it did not
// ask for, and two callers on two threads never see each other's count.

#include <cstddef>
#include <cstdint>

namespace Gdiplus {

// Fewest bytes a copy must write for each thread it runs on: a share this large takes ten
// times and more what waking a thread of the pool and waiting for it costs, so that a thread
// never costs more than it gains; and an image below 8 MiB is copied on the calling thread
// alone (docs/filters.md has the measurements).
inline constexpr std::size_t kCopyBytesPerThread = std::size_t{4} << 20;

// Threads that the calling thread's copies may use: 1 unless a TScopedCopyThreads of this
// thread is alive, else the count of the innermost one.
int CopyThreads();

// Threads that a copy of `bytes` made now on this thread runs on: CopyThreads(), cut down
// so that each has at least kCopyBytesPerThread; at least 1.
int CopyThreadsFor(std::size_t bytes);

// Lets the copies made on this thread split across up to `threads` threads while it lives:
// clamped to at least 1 and at most the processors there are. The count set before is back
// when it ends, by whatever way the scope is left.
class TScopedCopyThreads {
 public:
  explicit TScopedCopyThreads(int threads);
  TScopedCopyThreads(const TScopedCopyThreads&) = delete;
  TScopedCopyThreads& operator=(const TScopedCopyThreads&) = delete;
  ~TScopedCopyThreads();

 private:
  int before_;
};

// A part of a split copy: does pieces [begin, end) of it.
using CopyPart = void (*)(const void* context, std::int64_t begin, std::int64_t end);

// Calls `part` on runs of pieces that together cover [0, pieces) once each, one run for each
// of CopyThreadsFor(bytes) threads, where `bytes` is what the whole copy moves; on the calling
// thread alone, with the whole range, when that is one.
void SplitCopyParts(std::int64_t pieces, std::size_t bytes, CopyPart part, const void* context);

// The same for any callable `part(begin, end)`, which must not throw.
template <class Part>
void SplitCopy(std::int64_t pieces, std::size_t bytes, const Part& part) {
  SplitCopyParts(
      pieces, bytes,
      [](const void* context, std::int64_t begin, std::int64_t end) {
        (*static_cast<const Part*>(context))(begin, end);
      },
      &part);
}

// memcpy and memset of `size` bytes, split as above in whole pages; from StreamingFromBytes()
// on, with streaming stores (app/imaging/streaming_copy.h).
void CopyBytes(std::uint8_t* destination, const std::uint8_t* source, std::size_t size);
void ZeroBytes(std::uint8_t* destination, std::size_t size);

}  // namespace Gdiplus
