#pragma once
// A bound on the LZW clear codes of a GIF frame, checked before giflib decodes it. giflib
// empties its whole 4096-entry code table at every clear code, 16 KB of writes for three bits
// of file that give no pixel, so a frame of a few pixels could otherwise spend seconds on a
// megabyte of clear codes. No encoder clears more often than every second pixel: an
// uncompressed one with the smallest code size clears every two codes.

#include <cstdint>
#include <span>

namespace Gdiplus {

// True when the LZW data in `subBlocks` (the frame's data sub-blocks, after its code size
// byte), read with `codeSize` as giflib reads it, has more clear codes before its first
// `pixels` pixel codes than one for every two pixels and a few more. Reads the data only up
// to there, so its time follows `pixels`.
bool HasTooManyClearCodes(std::span<const std::uint8_t> subBlocks, int codeSize,
                          std::int64_t pixels);

}  // namespace Gdiplus
