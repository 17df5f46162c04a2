// Copies and fills with streaming stores: the bytes of memcpy and memset at every alignment of
// either end, nothing written outside the range, and whole copies past the streaming bound
// split across threads as they are on one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/imaging/copy_threads.h"
#include "app/imaging/streaming_copy.h"

namespace {

using namespace Gdiplus;

constexpr std::uint8_t kGuard = 0xA5;

std::vector<std::uint8_t> Counting(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// Sizes below, at and around one vector and a few, with ends at every offset in a vector.
constexpr std::size_t kSizes[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 4096 + 7};

TEST(StreamingCopy, CopiesAndFillsAsMemcpyAndMemsetAtEveryAlignment) {
  constexpr std::size_t kMargin = 32;
  for (const std::size_t size : kSizes) {
    for (std::size_t to = 0; to < 16; ++to) {
      for (const std::size_t from : {std::size_t{0}, std::size_t{1}, to, std::size_t{15}}) {
        SCOPED_TRACE(testing::Message() << size << " bytes, to +" << to << ", from +" << from);
        // One byte more, so that even an empty range has a buffer to be copied from.
        const std::vector<std::uint8_t> source = Counting(size + from + 1);
        std::vector<std::uint8_t> copied(size + to + kMargin, kGuard);
        StreamBytes(copied.data() + to, source.data() + from, size);
        std::vector<std::uint8_t> wanted(copied.size(), kGuard);
        std::memcpy(wanted.data() + to, source.data() + from, size);
        EXPECT_EQ(copied, wanted);

        std::vector<std::uint8_t> zeroed(size + to + kMargin, kGuard);
        StreamZeros(zeroed.data() + to, size);
        std::fill(wanted.begin(), wanted.end(), kGuard);
        std::memset(wanted.data() + to, 0, size);
        EXPECT_EQ(zeroed, wanted);
      }
    }
  }
  // An empty range with no buffers at all does nothing.
  StreamBytes(nullptr, nullptr, 0);
  StreamZeros(nullptr, 0);
}

TEST(StreamingCopy, WholeCopiesPastTheBoundGiveTheSameBytesOnEveryThreadCount) {
  const std::size_t bound = StreamingFromBytes();
  if (bound > (std::size_t{256} << 20)) GTEST_SKIP() << "no cache size reported, or a huge one";
  // An odd size, so that the split pieces and the last one end off a vector boundary.
  const std::size_t size = bound + 4096 * 3 + 5;
  const std::vector<std::uint8_t> source = Counting(size);
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const TScopedCopyThreads scope(threads);
    std::vector<std::uint8_t> copied(size + 1, kGuard);
    CopyBytes(copied.data() + 1, source.data(), size);
    EXPECT_EQ(copied[0], kGuard);
    EXPECT_EQ(std::memcmp(copied.data() + 1, source.data(), size), 0);
    ZeroBytes(copied.data() + 1, size);
    EXPECT_EQ(copied[0], kGuard);
    EXPECT_EQ(std::vector<std::uint8_t>(copied.begin() + 1, copied.end()),
              std::vector<std::uint8_t>(size, 0));
  }
}

}  // namespace
