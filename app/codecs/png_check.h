#pragma once
// Walks a PNG file's chunks before the decoder sees it, and rejects with a reason of its own
// the files whose structure is wrong: chunks cut short, wrong CRCs of critical chunks (an
// ancillary chunk with a wrong CRC is passed over), a missing or impossible header, a side
// past libpng's limit, no image data, no end. The decoder relies on this walk
// for the framing of every chunk. It does not inflate anything: damage inside a CRC-correct
// IDAT stream is found by the decoder.

#include <cstdint>
#include <span>
#include <string>

namespace Gdiplus {

// The big-endian 32-bit number at `at`, as PNG stores lengths, sizes and CRCs; `bytes` must
// hold four bytes there.
std::uint32_t Be32(std::span<const std::uint8_t> bytes, std::uint64_t at);

// True when `file` starts with the PNG signature, so that FindPngFault applies.
bool LooksLikePng(std::span<const std::uint8_t> file);

// Why `file` is not a well-formed PNG file, or an empty string. Bytes after IEND are
// ignored, as the reader ignores them.
std::string FindPngFault(std::span<const std::uint8_t> file);

}  // namespace Gdiplus
