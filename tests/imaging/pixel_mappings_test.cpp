// Large pixel buffers reuse the mappings of released ones: the bytes a reused mapping hands
// on, the bound on what is kept, giving it all back when the system runs short, and buffers
// made and dropped on several threads at once.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "app/imaging/gp_image.h"
#include "app/imaging/pixel_buffer.h"
#include "app/imaging/pixel_mappings.h"

namespace {

using namespace Gdiplus;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A 32-bit buffer of about `mebibytes` MiB; the odd width leaves the end inside a page.
PixelBuffer Buffer(std::size_t mebibytes, PixelBuffer::Fill fill) {
  constexpr std::int32_t kWidth = 1021;
  const auto height = static_cast<std::int32_t>(mebibytes * kMiB / (kWidth * 4) + 1);
  PixelBuffer buffer;
  EXPECT_EQ(PixelBuffer::Allocate(kWidth, height, PixelFormat32bppARGB, fill, buffer), Status::Ok);
  return buffer;
}

void FillWith(PixelBuffer& buffer, std::uint8_t value) {
  std::memset(buffer.Row(0), value, buffer.SizeInBytes());
}

bool Holds(const PixelBuffer& buffer, std::uint8_t value) {
  const std::uint8_t* bytes = buffer.Row(0);
  return std::all_of(bytes, bytes + buffer.SizeInBytes(), [value](auto b) { return b == value; });
}

// Bytes of this process in memory now, from /proc/self/statm.
std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Each test starts with nothing kept from the ones before it in the same process.
class PixelMappings : public ::testing::Test {
 protected:
  void SetUp() override {
    UnmapKeptMappings();
    ASSERT_EQ(KeptMappingBytes(), 0u);
  }
};

TEST_F(PixelMappings, AReusedMappingStartsZeroedWhenAskedAndCopiesEveryByte) {
  const std::size_t keptBefore = KeptMappingBytes();
  {
    PixelBuffer dirty = Buffer(40, PixelBuffer::Fill::Uninitialised);
    FillWith(dirty, 0xA5);
  }
  const std::size_t keptWithDirty = KeptMappingBytes();
  ASSERT_GT(keptWithDirty, keptBefore);
  // A buffer of the same size takes it whole.
  {
    const PixelBuffer same = Buffer(40, PixelBuffer::Fill::Uninitialised);
    EXPECT_EQ(KeptMappingBytes(), keptBefore);
  }
  ASSERT_EQ(KeptMappingBytes(), keptWithDirty);

  // A smaller buffer takes the dirty mapping, cut down to its size.
  PixelBuffer zeroed = Buffer(36, PixelBuffer::Fill::Zeroed);
  EXPECT_LT(KeptMappingBytes(), keptWithDirty);
  EXPECT_TRUE(zeroed.KnownZero());
  EXPECT_TRUE(Holds(zeroed, 0));

  FillWith(zeroed, 0x3C);
  zeroed.Row(zeroed.Height() - 1)[zeroed.Stride() - 1] = 0x77;
  PixelBuffer dirtyAgain = Buffer(36, PixelBuffer::Fill::Uninitialised);
  FillWith(dirtyAgain, 0xA5);
  dirtyAgain = PixelBuffer();
  PixelBuffer copy;
  ASSERT_EQ(zeroed.CopyTo(copy), Status::Ok);
  ASSERT_EQ(copy.SizeInBytes(), zeroed.SizeInBytes());
  EXPECT_EQ(std::memcmp(copy.Row(0), zeroed.Row(0), zeroed.SizeInBytes()), 0);
}

TEST_F(PixelMappings, WhatIsKeptStaysWithinTheBound) {
  // Written through, as a copy would, so that every page is in memory.
  const std::size_t sizes[] = {33, 90, 47, 64, 64, 64, 120, 35, 200, 300, 64, 33, 33, 33, 33, 33};
  const std::size_t residentBefore = ResidentBytes();
  for (const std::size_t mebibytes : sizes) {
    SCOPED_TRACE(mebibytes);
    {
      PixelBuffer live = Buffer(mebibytes, PixelBuffer::Fill::Uninitialised);
      FillWith(live, 0x5A);
      EXPECT_LE(ResidentBytes(),
                residentBefore + kKeptMappingBytes + live.SizeInBytes() + 8 * kMiB);
    }
    EXPECT_LE(KeptMappingBytes(), kKeptMappingBytes);
    EXPECT_LE(ResidentBytes(), residentBefore + kKeptMappingBytes + 8 * kMiB);
  }
  // Up to the bound itself: four 4096 x 4096 buffers of 64 MiB, released, are all kept.
  UnmapKeptMappings();
  {
    std::vector<PixelBuffer> four(4);
    for (PixelBuffer& buffer : four) {
      ASSERT_EQ(PixelBuffer::Allocate(4096, 4096, PixelFormat32bppARGB,
                                      PixelBuffer::Fill::Uninitialised, buffer),
                Status::Ok);
    }
  }
  EXPECT_EQ(KeptMappingBytes(), kKeptMappingBytes);
}

TEST_F(PixelMappings, AnAllocationThatFailsFirstReturnsWhatIsKept) {
  { PixelBuffer kept = Buffer(100, PixelBuffer::Fill::Uninitialised); }
  ASSERT_GE(KeptMappingBytes(), 100 * kMiB);

  // Room for 110 MiB more address space: a fresh 120 MiB mapping fits only once the kept
  // 100 MiB are gone.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  rlimit tight = before;
  tight.rlim_cur = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + 110 * kMiB;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  PixelBuffer larger;
  const Status status =
      PixelBuffer::Allocate(1 << 14, 1920, PixelFormat32bppARGB, PixelBuffer::Fill::Zeroed, larger);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
  ASSERT_EQ(status, Status::Ok);
  EXPECT_EQ(KeptMappingBytes(), 0u);
  EXPECT_TRUE(Holds(larger, 0));
}

// Two buffers handed the same mapping would show in each other's bytes.
TEST_F(PixelMappings, BuffersMadeAndDroppedOnSeveralThreadsKeepTheirOwnBytes) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 12;
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &faults] {
      for (int round = 0; round < kRounds; ++round) {
        // Buffers made and dropped untouched cost next to nothing, and crowd the keeping.
        for (int i = 0; i < 50; ++i)
          Buffer(32 + static_cast<std::size_t>(i % 3), PixelBuffer::Fill::Uninitialised);
        const bool zeroed = (round + t) % 3 == 0;
        PixelBuffer buffer =
            Buffer(32 + static_cast<std::size_t>((round * kThreads + t) % 5),
                   zeroed ? PixelBuffer::Fill::Zeroed : PixelBuffer::Fill::Uninitialised);
        if (buffer.Empty() || (zeroed && !Holds(buffer, 0))) ++faults[t];
        const auto mark = static_cast<std::uint8_t>(1 + t);
        FillWith(buffer, mark);
        std::this_thread::yield();
        if (!Holds(buffer, mark)) ++faults[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(faults, std::vector<int>(kThreads, 0));
  EXPECT_LE(KeptMappingBytes(), kKeptMappingBytes);
}

}  // namespace
