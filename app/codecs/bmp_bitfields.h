#pragma once
// 16- and 32-bit BMP pixels split by their masks into 8-bit channels. A channel narrower than
// 8 bits is widened by repeating its bits (5-bit 31 is 255, 4-bit 1 is 17, 1-bit 1 is 255), so
// that full scale stays full scale; a wider one keeps its top 8 bits.

#include <array>
#include <cstdint>
#include <string>

#include "app/codecs/bmp_header.h"

namespace Gdiplus {

// Why `masks` cannot describe `bitCount`-bit pixels (a mask with gaps, two masks sharing a
// bit, a mask past the pixel's bits), or an empty string. A colour mask of zero is a
// channel that is always 0.
std::string FindMaskFault(const BmpMasks& masks, int bitCount);

class BmpBitfields {
 public:
  // `masks` must have passed FindMaskFault. Without an alpha mask every pixel is opaque.
  BmpBitfields(const BmpMasks& masks, int bitCount);

  // `width` stored pixels at `from` to B, G, R, A bytes at `to`.
  void UnpackRow(const std::uint8_t* from, std::int32_t width, std::uint8_t* to) const;

 private:
  struct Channel {
    int shift = 0;           // of the channel's top (at most 8) bits
    std::uint32_t mask = 0;  // those bits, once shifted down
    std::array<std::uint8_t, 256> widened{};
  };
  static Channel ChannelOf(std::uint32_t mask, std::uint8_t absent);

  int bytesPerPixel_;
  Channel blue_;
  Channel green_;
  Channel red_;
  Channel alpha_;
};

}  // namespace Gdiplus
