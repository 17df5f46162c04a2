#pragma once
// The colour table of a 1-, 4- or 8-bit BMP file, and its indices turned into B, G, R bytes.
// An index past the end of the table (files may hold fewer than 2^bits entries) is black.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace Gdiplus {

class BmpPalette {
 public:
  // `entries` of `entryBytes` bytes each, B, G, R first; at most 256 of them.
  BmpPalette(std::span<const std::uint8_t> entries, int entryBytes);

  void Put(std::uint8_t index, std::uint8_t* to) const {
    std::memcpy(to, colours_[index].data(), 3);
  }

  // `width` indices of `bitCount` bits, packed most significant first, to 3 bytes each.
  void UnpackRow(const std::uint8_t* from, std::int32_t width, int bitCount,
                 std::uint8_t* to) const;

 private:
  std::array<std::array<std::uint8_t, 3>, 256> colours_{};
};

}  // namespace Gdiplus
