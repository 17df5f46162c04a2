/*
 * Decodes a BMP file held in memory into a PixelBuffer. DecodeBmp has ReadBmpHeaders describe the
 * file as a BmpLayout, allocates the image from that, and then fills it either from run-length
 * codes or row by row. The row path makes no bounds checks: it relies on the header reader having
 * matched the row size and height to the file's length, so the headers must be read first.
 */
#include "app/codecs/bmp_decoder.h"

#include <cstring>

#include "app/codecs/bmp_bitfields.h"
#include "app/codecs/bmp_palette.h"
#include "app/codecs/bmp_rle.h"
#include "app/codecs/decode_failure.h"

namespace Gdiplus {
namespace {

// Run-length data is 4 or 8 bits deep, so it gets the 24-bit format that DecodeRunLengths needs
// for its 3-byte steps.
PixelFormat OutputFormat(const BmpLayout& layout) {
  if (layout.bitCount <= 8 || layout.bitCount == 24) return PixelFormat24bppRGB;
  return layout.masks.alpha != 0 ? PixelFormat32bppARGB : PixelFormat32bppRGB;
}

// 32-bit pixels whose bytes already are B, G, R and either alpha or an unused byte.
bool IsByteOrdered(const BmpLayout& layout) {
  const BmpMasks& masks = layout.masks;
  return layout.bitCount == 32 && masks.red == 0x00FF0000 && masks.green == 0x0000FF00 &&
         masks.blue == 0x000000FF && (masks.alpha == 0 || masks.alpha == 0xFF000000);
}

// The unused fourth byte of an opaque pixel becomes 255 on the way, two pixels a step.
void CopyOpaqueRow(const std::uint8_t* from, std::int32_t width, std::uint8_t* to) {
  const auto pixels = static_cast<std::size_t>(width);
  std::size_t x = 0;
  // A width of 5 takes two steps for pixels 0 to 3 and leaves pixel 4 to the tail below.
  for (; x + 2 <= pixels; x += 2) {
    std::uint64_t two;
    std::memcpy(&two, from + 4 * x, 8);
    // In little-endian order the constant covers bytes 3 and 7, the fourth byte of each pixel;
    // memcpy keeps the access valid at unaligned addresses.
    two |= 0xFF000000FF000000u;
    std::memcpy(to + 4 * x, &two, 8);
  }
  if (x < pixels) {
    std::memcpy(to + 4 * x, from + 4 * x, 3);
    to[4 * x + 3] = 0xFF;
  }
}

std::size_t RowBytesOf(const PixelBuffer& image) {
  return static_cast<std::size_t>(image.Width()) *
         static_cast<std::size_t>(GetPixelFormatSize(image.Format()) / 8);
}

// The image is allocated uninitialised and the decoders write pixels only, so without this the row
// ends would keep leftover memory.
void ZeroPadding(PixelBuffer& image) {
  const std::size_t used = RowBytesOf(image);
  const std::size_t padding = static_cast<std::size_t>(image.Stride()) - used;
  if (padding == 0) return;
  for (std::int32_t y = 0; y < image.Height(); ++y) std::memset(image.Row(y) + used, 0, padding);
}

// Uncompressed rows, each converted in one pass straight from the file.
void DecodeRows(const BmpLayout& layout, PixelBuffer& image) {
  const BmpPalette palette(layout.palette, layout.paletteEntryBytes);
  const BmpBitfields bitfields(layout.masks, layout.bitCount);
  const bool byteOrdered = IsByteOrdered(layout);
  const std::size_t rowBytes = RowBytesOf(image);
  for (std::int32_t y = 0; y < layout.height; ++y) {
    // Row 0 of the image is the top one: in a bottom-up file of 3 rows it is read from stored row
    // 2.
    const std::int32_t stored = layout.topDown ? y : layout.height - 1 - y;
    const std::uint8_t* from =
        layout.pixels.data() + static_cast<std::size_t>(stored) * layout.rowBytes;
    std::uint8_t* to = image.Row(y);
    if (layout.bitCount <= 8) {
      palette.UnpackRow(from, layout.width, layout.bitCount, to);
    } else if (layout.bitCount == 24 || (byteOrdered && layout.masks.alpha != 0)) {
      // Copies the image's row size, not the file's, which may include padding: 15 of 16 bytes for
      // 5 pixels of 24 bits.
      std::memcpy(to, from, rowBytes);
    } else if (byteOrdered) {
      CopyOpaqueRow(from, layout.width, to);
    } else {
      bitfields.UnpackRow(from, layout.width, to);
    }
  }
}

// Run-length data: every pixel starts as palette entry 0, for those the runs skip or never
// reach.
std::string DecodeRunLengths(const BmpLayout& layout, PixelBuffer& image) {
  const BmpPalette palette(layout.palette, layout.paletteEntryBytes);
  for (std::int32_t y = 0; y < layout.height; ++y) {
    std::uint8_t* to = image.Row(y);
    for (std::int32_t x = 0; x < layout.width; ++x, to += 3) palette.Put(0, to);
  }
  return DecodeRle(layout, palette, image);
}

}  // namespace

Status DecodeBmp(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
                 std::int64_t maxPixels) {
  // Emptied before the first check, so that a header failure cannot leave the caller with an
  // earlier picture.
  image = PixelBuffer();
  reason.clear();
  BmpLayout layout;
  if (const Status status = ReadBmpHeaders(file, layout, reason, maxPixels); status != Status::Ok)
    return status;

  const Status allocated = PixelBuffer::Allocate(layout.width, layout.height, OutputFormat(layout),
                                                 PixelBuffer::Fill::Uninitialised, image);
  if (allocated == Status::ValueOverflow) {
    return Fail(allocated, PixelLimitReason(layout.width, layout.height), reason);
  }
  if (allocated != Status::Ok) return Fail(allocated, "out of memory", reason);
  ZeroPadding(image);

  if (layout.coding == BmpPixelCoding::Rle8 || layout.coding == BmpPixelCoding::Rle4) {
    std::string fault = DecodeRunLengths(layout, image);
    if (!fault.empty()) {
      // Runs before the fault may already have been drawn; the partial picture is dropped.
      image = PixelBuffer();
      return Fail(Status::InvalidParameter, std::move(fault), reason);
    }
    return Status::Ok;
  }
  DecodeRows(layout, image);
  return Status::Ok;
}

}  // namespace Gdiplus
