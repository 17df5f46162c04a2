#pragma once
// Walks a PNG file's chunks before the toolkit's reader sees it. That reader gives libpng no
// error function of its own, so every fatal libpng error is first written straight to
// standard error and only then reported as a failed read. This check rejects the files whose
// structure would get there (chunks cut short, wrong CRCs, a missing or impossible header,
// a side past libpng's limit, no image data, no end), with a reason of its own. It does not inflate the image data:
// damage inside a CRC-correct IDAT stream, which only a crafted file has, still reaches libpng.

#include <cstdint>
#include <span>
#include <string>

namespace Gdiplus {

// True when `file` starts with the PNG signature, so that FindPngFault applies.
bool LooksLikePng(std::span<const std::uint8_t> file);

// Why `file` is not a well-formed PNG file, or an empty string. Bytes after IEND are
// ignored, as the reader ignores them.
std::string FindPngFault(std::span<const std::uint8_t> file);

}  // namespace Gdiplus
