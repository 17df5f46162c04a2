/*
 * Turns pixels whose channels are placed by bit masks into B, G, R, A bytes. FindMaskFault vets
 * the masks; the constructor then has ChannelOf work out each channel's shift, mask and table of
 * widened values. UnpackRow only shifts, masks and looks up, so no widening is done per pixel.
 */
#include "app/codecs/bmp_bitfields.h"

#include <bit>
#include <cstdio>

namespace Gdiplus {
namespace {

std::string Hex(std::uint32_t mask) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", mask);
  return text;
}

// Shifted down to bit 0, an unbroken run is one less than a power of two: 0xF800 becomes 0x1F, and
// 0x1F & 0x20 is 0. A zero mask must not come here, as it would be shifted by its full 32 bits.
bool IsContiguous(std::uint32_t mask) {
  const std::uint32_t shifted = mask >> std::countr_zero(mask);
  return (shifted & (shifted + 1)) == 0;
}

}  // namespace

std::string FindMaskFault(const BmpMasks& masks, int bitCount) {
  const std::uint32_t all[] = {masks.red, masks.green, masks.blue, masks.alpha};
  // Built in 64 bits because shifting a 32-bit one by a bitCount of 32 would be undefined.
  const std::uint64_t pixelBits = (std::uint64_t{1} << bitCount) - 1;
  std::uint32_t seen = 0;
  for (const std::uint32_t mask : all) {
    if (mask == 0) continue;
    if (!IsContiguous(mask)) return "bit-field mask " + Hex(mask) + " is not one run of bits";
    if (mask > pixelBits) {
      return "bit-field mask " + Hex(mask) + " reaches past the " + std::to_string(bitCount) +
             "-bit pixel";
    }
    if ((seen & mask) != 0) return "bit-field mask " + Hex(mask) + " overlaps another mask";
    seen |= mask;
  }
  return {};
}

BmpBitfields::Channel BmpBitfields::ChannelOf(std::uint32_t mask, std::uint8_t absent) {
  Channel channel;
  if (mask == 0) {
    // Shift and mask stay 0, so every pixel looks up entry 0 and gets `absent`.
    channel.widened[0] = absent;
    return channel;
  }
  const int low = std::countr_zero(mask);
  const int width = std::popcount(mask);
  const int kept = width < 8 ? width : 8;
  channel.shift = low + width - kept;
  channel.mask = (1u << kept) - 1;
  for (std::uint32_t value = 0; value <= channel.mask; ++value) {
    // The value's bits again and again below themselves, down to bit 0.
    std::uint32_t widened = 0;
    // With 5 bits kept, `at` takes 3 and then -2: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 =
    // 132.
    for (int at = 8 - kept; at > -kept; at -= kept) widened |= at >= 0 ? value << at : value >> -at;
    channel.widened[value] = static_cast<std::uint8_t>(widened);
  }
  return channel;
}

BmpBitfields::BmpBitfields(const BmpMasks& masks, int bitCount)
    : bytesPerPixel_(bitCount / 8),
      blue_(ChannelOf(masks.blue, 0)),
      green_(ChannelOf(masks.green, 0)),
      red_(ChannelOf(masks.red, 0)),
      alpha_(ChannelOf(masks.alpha, 0xFF)) {}

void BmpBitfields::UnpackRow(const std::uint8_t* from, std::int32_t width, std::uint8_t* to) const {
  const auto channel = [](const Channel& c, std::uint32_t pixel) {
    return c.widened[pixel >> c.shift & c.mask];
  };
  for (std::int32_t x = 0; x < width; ++x, from += bytesPerPixel_, to += 4) {
    std::uint32_t pixel = std::uint32_t{from[0]} | std::uint32_t{from[1]} << 8;
    if (bytesPerPixel_ == 4) pixel |= std::uint32_t{from[2]} << 16 | std::uint32_t{from[3]} << 24;
    to[0] = channel(blue_, pixel);
    to[1] = channel(green_, pixel);
    to[2] = channel(red_, pixel);
    to[3] = channel(alpha_, pixel);
  }
}

}  // namespace Gdiplus
