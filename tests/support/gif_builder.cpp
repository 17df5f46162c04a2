/*
 * Assembles a GIF file in memory from a layout, front to back: screen header, global map, optional
 * extension, the caller's raw records, the frames and the trailer. A frame's indices are put into
 * storage order if interlaced, packed as LZW literals and cut into length-prefixed blocks. The
 * size of the map in force sets the code width unless the frame names one. Sizes, positions and
 * indices are mostly written as given, so damaged files can be built; what the encoding itself
 * cannot express throws std::invalid_argument.
 */
#include "tests/support/gif_builder.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace test_support {
namespace {

using Bytes = std::vector<std::uint8_t>;

// GIF stores its 16-bit fields low byte first.
void Append16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Bits needed for a map of `entries` colours, at least 1; the stored size is 2^bits.
int MapBits(std::size_t entries) {
  // Three colours need 2 bits, a stored map of 4; 257 would need 9 and throw.
  int bits = 1;
  while ((std::size_t{1} << bits) < entries) ++bits;
  if (bits > 8) throw std::invalid_argument("a GIF colour map holds at most 256 colours");
  return bits;
}

void AppendMap(Bytes& out, const std::vector<std::uint32_t>& map) {
  const std::size_t entries = std::size_t{1} << MapBits(map.size());
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint32_t colour = i < map.size() ? map[i] : 0;
    out.insert(out.end(),
               {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                static_cast<std::uint8_t>(colour)});
  }
}

// The map-flag byte's fields for `map`: present bit and size bits.
std::uint8_t MapFlags(const std::vector<std::uint32_t>& map) {
  // The size field holds the bits less one, so three colours give 0x81. An empty map is handled
  // apart because MapBits would still return 1 for it and announce two colours.
  return map.empty() ? 0 : static_cast<std::uint8_t>(0x80 | (MapBits(map.size()) - 1));
}

// Rows of `height` in the order an interlaced frame stores them: every 8th from 0, every 8th
// from 4, every 4th from 2, every 2nd from 1.
std::vector<std::size_t> InterlacedRowOrder(std::size_t height) {
  // Five rows come out as 0, 4, 2, 1, 3; in a frame this low the first two passes hold one row
  // apiece.
  std::vector<std::size_t> order;
  for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
    for (auto y = static_cast<std::size_t>(start); y < height;
         y += static_cast<std::size_t>(step)) {
      order.push_back(y);
    }
  }
  return order;
}

// Packs codes into bytes from the lowest bit up, as GIF's LZW expects, carrying at most 7 bits
// from one call to the next. A code must fit in its `bits`, or it would spill into the following
// one. The 3-bit codes 4, 0, 1 make the byte 0x44 and leave one zero bit waiting.
class BitWriter {
 public:
  void Put(unsigned code, int bits) {
    accumulator_ |= code << filled_;
    filled_ += bits;
    while (filled_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(accumulator_ & 0xFF));
      accumulator_ >>= 8;
      filled_ -= 8;
    }
  }
  Bytes Finish() {
    // The last partial byte goes out with zeros in its upper bits. The bytes are moved away, so
    // this ends the writer's use.
    if (filled_ > 0) bytes_.push_back(static_cast<std::uint8_t>(accumulator_));
    return std::move(bytes_);
  }

 private:
  Bytes bytes_;
  unsigned accumulator_ = 0;
  int filled_ = 0;
};

// Every index a literal code: after a clear code, 2^codeSize - 2 literals fill the table up to
// the point where a decoder would widen its codes, so a clear code comes before that.
Bytes Lzw(int codeSize, const std::vector<std::uint8_t>& indices, std::size_t leadingClearCodes) {
  const unsigned clear = 1u << codeSize;
  const int bits = codeSize + 1;
  // For codeSize 2 the clear code is 4, the end code 5 and a run 2 literals, so the indices 0, 1,
  // 0 go out as 4 0 1 4 0 5, each 3 bits wide.
  const std::size_t run = clear - 2;
  BitWriter writer;
  for (std::size_t i = 0; i < leadingClearCodes; ++i) writer.Put(clear, bits);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i % run == 0) writer.Put(clear, bits);
    // Such an index would be read as the clear code, the end code or a table entry, or not fit the
    // width.
    if (indices[i] >= clear) throw std::invalid_argument("a GIF index at or past the clear code");
    writer.Put(indices[i], bits);
  }
  writer.Put(clear + 1, bits);
  return writer.Finish();
}

void AppendFrame(Bytes& out, const GifFrame& frame, int screenMapBits) {
  out.push_back(',');
  for (const std::uint16_t field : {frame.left, frame.top, frame.width, frame.height}) {
    Append16(out, field);
  }
  out.push_back(
      static_cast<std::uint8_t>(MapFlags(frame.localMap) | (frame.interlaced ? 0x40 : 0)));
  if (!frame.localMap.empty()) AppendMap(out, frame.localMap);

  std::vector<std::uint8_t> stored = frame.indices;
  if (frame.interlaced) {
    const std::size_t width = frame.width;
    // Rows are picked out by y * width below, so a short list would be read past its end. Frames
    // that are not interlaced are copied as they stand and may stop early.
    if (stored.size() != width * frame.height) {
      throw std::invalid_argument("an interlaced GIF frame needs every row");
    }
    std::size_t at = 0;
    for (const std::size_t y : InterlacedRowOrder(frame.height)) {
      std::copy_n(frame.indices.begin() + static_cast<std::ptrdiff_t>(y * width), width,
                  stored.begin() + static_cast<std::ptrdiff_t>(at));
      at += width;
    }
  }
  const int mapBits = frame.localMap.empty() ? screenMapBits : MapBits(frame.localMap.size());
  // A two-colour map has 1 bit, but GIF's smallest code size is 2.
  const int codeSize = frame.codeSize != 0 ? frame.codeSize : std::max(mapBits, 2);
  if (codeSize < 2 || codeSize > 8) throw std::invalid_argument("GIF code size out of 2..8");
  out.push_back(static_cast<std::uint8_t>(codeSize));
  const Bytes data = Lzw(codeSize, stored, frame.leadingClearCodes);
  // A block's length is one byte, so 300 bytes of data become blocks of 255 and 45.
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t length = std::min<std::size_t>(255, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  // A block of length zero ends the frame's data.
  out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> BuildGif(const GifLayout& layout) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  Append16(out, layout.width);
  Append16(out, layout.height);
  out.push_back(
      static_cast<std::uint8_t>(MapFlags(layout.globalMap) | 0x70));  // 8-bit colour resolution
  out.push_back(layout.background);
  out.push_back(0);  // no aspect ratio
  if (!layout.globalMap.empty()) AppendMap(out, layout.globalMap);
  // The graphic control extension: four bytes of data, of which the first sets just the
  // transparency flag, the next two are a zero delay and the last is the index.
  if (layout.transparent) out.insert(out.end(), {'!', 0xF9, 4, 0x01, 0, 0, *layout.transparent, 0});
  out.insert(out.end(), layout.beforeFrames.begin(), layout.beforeFrames.end());
  // With no global map this counts as 1 bit, so a frame without a local map either gets code size
  // 2 unless it sets its own.
  const int screenMapBits = layout.globalMap.empty() ? 1 : MapBits(layout.globalMap.size());
  for (const GifFrame& frame : layout.frames) AppendFrame(out, frame, screenMapBits);
  out.push_back(';');
  return out;
}

}  // namespace test_support
