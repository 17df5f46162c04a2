/*
 * Loads a BMP colour table into a fixed 256-entry array and expands packed pixel indices through
 * it into B, G, R bytes.
 */
#include "app/codecs/bmp_palette.h"

namespace Gdiplus {

BmpPalette::BmpPalette(std::span<const std::uint8_t> entries, int entryBytes) {
  const auto step = static_cast<std::size_t>(entryBytes);
  for (std::size_t i = 0; i < entries.size() / step && i < colours_.size(); ++i) {
    std::memcpy(colours_[i].data(), entries.data() + i * step, 3);
  }
}

void BmpPalette::UnpackRow(const std::uint8_t* from, std::int32_t width, int bitCount,
                           std::uint8_t* to) const {
  if (bitCount == 8) {
    for (std::int32_t x = 0; x < width; ++x, to += 3) Put(from[x], to);
    return;
  }
  const int perByte = 8 / bitCount;
  const auto mask = static_cast<std::uint8_t>((1u << bitCount) - 1);
  for (std::int32_t x = 0; x < width; ++x, to += 3) {
    const int slot = x % perByte;
    // With 4 bits, slot 0 shifts by 4 and slot 1 by 0; with 1 bit, slots 0 to 7 shift by 7 down to
    // 0.
    Put(static_cast<std::uint8_t>(from[x / perByte] >> (8 - bitCount * (slot + 1)) & mask), to);
  }
}

}  // namespace Gdiplus
