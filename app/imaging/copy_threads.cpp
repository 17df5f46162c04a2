#include "app/imaging/copy_threads.h"

#include <algorithm>
#include <cstring>

#include "app/imaging/streaming_copy.h"
#include "app/threads/thread_team.h"

namespace Gdiplus {
namespace {

thread_local int copyThreads = 1;

// Split copies cut at page boundaries, so that no two threads write into one cache line.
constexpr std::size_t kPieceBytes = 4096;

std::int64_t Pieces(std::size_t size) {
  return static_cast<std::int64_t>((size + kPieceBytes - 1) / kPieceBytes);
}

// Where a piece starts, and how many bytes pieces [begin, end) of a `size`-byte run hold: the
// last piece may be short.
std::size_t PieceStart(std::int64_t piece) { return static_cast<std::size_t>(piece) * kPieceBytes; }
std::size_t PiecesLength(std::int64_t begin, std::int64_t end, std::size_t size) {
  return std::min(size, PieceStart(end)) - PieceStart(begin);
}

}  // namespace

int CopyThreads() { return copyThreads; }

int CopyThreadsFor(std::size_t bytes) {
  const std::size_t worth = std::max<std::size_t>(1, bytes / kCopyBytesPerThread);
  return static_cast<int>(std::min(static_cast<std::size_t>(copyThreads), worth));
}

TScopedCopyThreads::TScopedCopyThreads(int threads) : before_(copyThreads) {
  copyThreads = std::clamp(threads, 1, system_threads::Processors());
}

TScopedCopyThreads::~TScopedCopyThreads() { copyThreads = before_; }

void SplitCopyParts(std::int64_t pieces, std::size_t bytes, CopyPart part, const void* context) {
  if (pieces <= 0) return;
  const int threads = static_cast<int>(std::min<std::int64_t>(CopyThreadsFor(bytes), pieces));
  if (threads == 1) {
    part(context, 0, pieces);
    return;
  }
  // One run per thread, fixed in advance: the runs are equal in size and cost, so sharing
  // them out as they finish would gain nothing. Should the team be smaller, its members
  // still do every run between them.
  system_threads::RunTeam(threads, [&](const system_threads::TeamMember& member) {
    for (int i = member.Index(); i < threads; i += member.Count()) {
      part(context, pieces * i / threads, pieces * (i + 1) / threads);
    }
  });
}

// A copy or fill larger than the cache streams: none of it would stay there anyway.
void CopyBytes(std::uint8_t* destination, const std::uint8_t* source, std::size_t size) {
  const bool stream = size >= StreamingFromBytes();
  SplitCopy(Pieces(size), size, [=](std::int64_t begin, std::int64_t end) {
    std::uint8_t* to = destination + PieceStart(begin);
    const std::uint8_t* from = source + PieceStart(begin);
    const std::size_t bytes = PiecesLength(begin, end, size);
    if (stream) {
      StreamBytes(to, from, bytes);
    } else {
      std::memcpy(to, from, bytes);
    }
  });
}

void ZeroBytes(std::uint8_t* destination, std::size_t size) {
  const bool stream = size >= StreamingFromBytes();
  SplitCopy(Pieces(size), size, [=](std::int64_t begin, std::int64_t end) {
    std::uint8_t* at = destination + PieceStart(begin);
    const std::size_t bytes = PiecesLength(begin, end, size);
    if (stream) {
      StreamZeros(at, bytes);
    } else {
      std::memset(at, 0, bytes);
    }
  });
}

}  // namespace Gdiplus
