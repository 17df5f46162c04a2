#include "app/rtl/mapped_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Each resize keeps the bytes below both sizes and shows zeros above the old one, across page
// boundaries and through a shrink that leaves bytes in the last page.
TEST(MappedBytes, ResizeKeepsTheBytesBelowAndShowsZerosAbove) {
  vcl::MappedBytes bytes;
  EXPECT_EQ(bytes.Size(), 0u);
  std::size_t filledTo = 0;  // bytes [0, filledTo) hold i % 251
  for (const std::size_t size : {std::size_t{10}, std::size_t{5000}, std::size_t{3},
                                 std::size_t{1} << 21, std::size_t{4097}, std::size_t{0},
                                 std::size_t{100}}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(bytes.Resize(size));
    ASSERT_EQ(bytes.Size(), size);
    const std::uint8_t* data = bytes.View().data();
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < size; ++i) {
      wrong += data[i] != (i < filledTo ? i % 251 : 0);
    }
    EXPECT_EQ(wrong, 0u);
    for (std::size_t i = 0; i < size; ++i) bytes.Data()[i] = static_cast<std::uint8_t>(i % 251);
    filledTo = size;
  }
}

TEST(MappedBytes, ASizeTheSystemCannotGiveChangesNothing) {
  vcl::MappedBytes bytes;
  ASSERT_TRUE(bytes.Resize(3));
  std::memcpy(bytes.Data(), "abc", 3);
  EXPECT_FALSE(bytes.Resize(SIZE_MAX));
  EXPECT_FALSE(bytes.Resize(std::size_t{1} << 60));
  ASSERT_EQ(bytes.Size(), 3u);
  EXPECT_EQ(std::memcmp(bytes.View().data(), "abc", 3), 0);
}

}  // namespace
