// Copies split across threads: how many threads a copy gets, the setting's scope, and that
// every copy, fill and conversion of the layer gives the one-thread bytes when split.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <latch>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "app/imaging/copy_threads.h"
#include "app/imaging/gp_graphics.h"
#include "app/threads/thread_team.h"
#include "tests/imaging/test_bitmaps.h"

namespace {

using namespace Gdiplus;
using imaging_test::Bgra;
using imaging_test::MakeBitmap;
using imaging_test::MakeUniform;

constexpr std::size_t kFloor = kCopyBytesPerThread;

int Clamped(int threads) { return std::clamp(threads, 1, system_threads::Processors()); }

TEST(CopyThreads, ForABytesCountAreTheSettingCutToTheFloorAndClamped) {
  struct Case {
    int setting;
    std::size_t bytes;
    int want;  // before clamping to the processors there are
  };
  const Case cases[] = {
      {1, 100 * kFloor, 1},
      {8, 0, 1},
      {8, kFloor - 1, 1},
      {8, 2 * kFloor - 1, 1},
      {8, 2 * kFloor, 2},
      {8, 100 * kFloor, 8},
      {0, 100 * kFloor, 1},
      {-7, 100 * kFloor, 1},
      {std::numeric_limits<int>::min(), 100 * kFloor, 1},
      {std::numeric_limits<int>::max(), std::numeric_limits<std::size_t>::max(),
       std::numeric_limits<int>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "setting " << c.setting << ", " << c.bytes << " bytes");
    const TScopedCopyThreads scope(c.setting);
    EXPECT_EQ(CopyThreads(), Clamped(c.setting));
    EXPECT_EQ(CopyThreadsFor(c.bytes), std::min(Clamped(c.setting), c.want));
  }
  EXPECT_EQ(CopyThreads(), 1) << "outside every scope";
}

TEST(CopyThreads, ComeBackWhenTheScopeEndsEvenByAnException) {
  {
    const TScopedCopyThreads outer(2);
    {
      const TScopedCopyThreads inner(3);
      EXPECT_EQ(CopyThreads(), Clamped(3));
    }
    EXPECT_EQ(CopyThreads(), Clamped(2));
    try {
      const TScopedCopyThreads thrown(4);
      throw std::runtime_error("left early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(CopyThreads(), Clamped(2));
  }
  EXPECT_EQ(CopyThreads(), 1);
}

TEST(CopyThreads, AreEachThreadsOwn) {
  const TScopedCopyThreads mine(2);
  std::latch bothSet(2);
  std::latch bothRead(2);
  int otherBefore = 0;
  int otherDuring = 0;
  std::thread other([&] {
    otherBefore = CopyThreadsFor(100 * kFloor);
    const TScopedCopyThreads theirs(3);
    bothSet.arrive_and_wait();
    otherDuring = CopyThreads();
    bothRead.arrive_and_wait();
  });
  bothSet.arrive_and_wait();
  EXPECT_EQ(CopyThreads(), Clamped(2));
  bothRead.arrive_and_wait();
  other.join();
  EXPECT_EQ(otherBefore, 1);
  EXPECT_EQ(otherDuring, Clamped(3));
}

// Every piece is done exactly once, in runs that tile the range, each run on a thread of its
// own; a copy worth one thread runs whole on the calling thread.
TEST(SplitCopy, DoesEveryPieceOnceInOneRunForEachThread) {
  struct Case {
    std::int64_t pieces;
    std::size_t bytes;
    int setting;
    int runs;  // before clamping to the processors there are
  };
  const Case cases[] = {
      {0, 100 * kFloor, 8, 0},  {1, 100 * kFloor, 8, 1},    {5, 100 * kFloor, 8, 5},
      {1000, 3 * kFloor, 8, 3}, {1000, 100 * kFloor, 1, 1}, {1001, 100 * kFloor, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.pieces << " pieces, " << c.bytes << " bytes, setting " << c.setting);
    const TScopedCopyThreads scope(c.setting);
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    std::set<std::thread::id> threads;
    SplitCopy(c.pieces, c.bytes, [&](std::int64_t begin, std::int64_t end) {
      const std::lock_guard<std::mutex> guard(mutex);
      runs.emplace_back(begin, end);
      threads.insert(std::this_thread::get_id());
    });
    const auto want = static_cast<std::size_t>(
        c.runs == 0 ? 0 : std::min<std::int64_t>(c.pieces, Clamped(c.runs)));
    ASSERT_EQ(runs.size(), want);
    EXPECT_EQ(threads.size(), want);
    if (want == 1) {
      EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
    }
    std::sort(runs.begin(), runs.end());
    std::int64_t next = 0;
    for (const auto& [begin, end] : runs) {
      EXPECT_EQ(begin, next);
      EXPECT_LT(begin, end);
      next = end;
    }
    EXPECT_EQ(next, c.pieces);
  }
}

// Every byte of the bitmap's buffer, row padding included.
std::vector<std::uint8_t> BytesOf(TGPBitmap& bitmap) {
  BitmapData data;
  const PixelFormat format = bitmap.GetPixelFormat();
  if (bitmap.LockBits(MakeRect(0, 0, static_cast<std::int32_t>(bitmap.GetWidth()),
                               static_cast<std::int32_t>(bitmap.GetHeight())),
                      ImageLockModeRead, format, &data) != Status::Ok) {
    return {};
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data.Scan0);
  std::vector<std::uint8_t> copy(bytes,
                                 bytes + static_cast<std::size_t>(data.Stride) * data.Height);
  bitmap.UnlockBits(&data);
  return copy;
}

// Colours and alphas that differ from pixel to pixel, transparent, translucent and opaque
// ones among them, so that drawing blends as well as copies.
Bgra Varied(int x, int y) {
  return Bgra{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(x ^ y),
              static_cast<std::uint8_t>(x + 3 * y), static_cast<std::uint8_t>(x * 5 + y * 11)};
}

struct Operation {
  const char* name;
  std::function<std::vector<std::uint8_t>(TGPBitmap& source)> bytes;
};

const Operation kOperations[] = {
    {"clone", [](TGPBitmap& source) { return BytesOf(*source.Clone()); }},
    {"draw onto a new bitmap",
     [](TGPBitmap& source) {
       TGPBitmap target(static_cast<std::int32_t>(source.GetWidth()),
                        static_cast<std::int32_t>(source.GetHeight()), PixelFormat32bppARGB);
       TGPGraphics(&target).DrawImage(&source, 0, 0);
       return BytesOf(target);
     }},
    {"draw over translucent pixels",
     [](TGPBitmap& source) {
       auto target =
           MakeUniform(static_cast<int>(source.GetWidth()), static_cast<int>(source.GetHeight()),
                       PixelFormat32bppARGB, Bgra{200, 100, 50, 120});
       TGPGraphics(target.get()).DrawImage(&source, -3, 5);
       return BytesOf(*target);
     }},
    {"lock in another format, write back",
     [](TGPBitmap& source) {
       const auto w = static_cast<std::int32_t>(source.GetWidth());
       const auto h = static_cast<std::int32_t>(source.GetHeight());
       const PixelFormat other = source.GetPixelFormat() == PixelFormat24bppRGB
                                     ? PixelFormat32bppARGB
                                     : PixelFormat24bppRGB;
       BitmapData data;
       if (source.LockBits(MakeRect(1, 2, w - 1, h - 2), ImageLockModeRead | ImageLockModeWrite,
                           other, &data) != Status::Ok) {
         return std::vector<std::uint8_t>{};
       }
       const auto* locked = static_cast<const std::uint8_t*>(data.Scan0);
       std::vector<std::uint8_t> bytes(
           locked, locked + static_cast<std::size_t>(data.Stride) * data.Height);
       source.UnlockBits(&data);
       const std::vector<std::uint8_t> after = BytesOf(source);
       bytes.insert(bytes.end(), after.begin(), after.end());
       return bytes;
     }},
};

// Sizes on both sides of the floors for one and two threads, rows padded and rows that end
// inside a page, so that the runs of a split copy fall anywhere in a row and the last is short.
struct Size {
  int w;
  int h;
  PixelFormat format;
};
const Size kSizes[] = {
    {1024, 2047, PixelFormat32bppARGB},
    {1024, 2049, PixelFormat32bppARGB},
    {2731, 2049, PixelFormat24bppRGB},
    {4099, 1031, PixelFormat32bppRGB},
};

TEST(SplitCopies, GiveTheOneThreadBytes) {
  for (const Size& size : kSizes) {
    for (const Operation& operation : kOperations) {
      SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " format 0x" << std::hex
                                      << size.format << ": " << operation.name);
      std::vector<std::uint8_t> alone;
      std::vector<std::uint8_t> split;
      {
        auto source = MakeBitmap(size.w, size.h, size.format, Varied);
        ASSERT_NE(source, nullptr);
        alone = operation.bytes(*source);
      }
      {
        auto source = MakeBitmap(size.w, size.h, size.format, Varied);
        ASSERT_NE(source, nullptr);
        const TScopedCopyThreads scope(7);
        split = operation.bytes(*source);
      }
      ASSERT_FALSE(alone.empty());
      // A mismatch in megabytes of bytes would print them all.
      ASSERT_TRUE(alone == split);
    }
  }
}

// A large buffer reuses the mapping that the last one left, its bytes still there: a new
// bitmap's zeros are written by a split fill, which must reach the last byte.
TEST(SplitCopies, ZeroEveryByteOfANewBitmapInReusedMemory) {
  std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
  // Past the size from which buffers are mapped, and not a whole number of pages.
  sizes.push_back({2900, 2900, PixelFormat32bppARGB});
  for (const Size& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
    MakeUniform(size.w, size.h, size.format, Bgra{1, 2, 3, 4}).reset();
    const TScopedCopyThreads scope(7);
    TGPBitmap fresh(size.w, size.h, size.format);
    const std::vector<std::uint8_t> bytes = BytesOf(fresh);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()));
  }
}

}  // namespace
