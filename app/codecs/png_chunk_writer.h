#pragma once
// The framing of a PNG file: its signature and its chunks, each with its length, its type,
// its data and the CRC over type and data. The CRC can be built up in pieces, so that a
// thread that makes a chunk's data can also checksum it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Gdiplus {

// The most data a chunk may hold: its length is a 31-bit number.
inline constexpr std::size_t kMaxPngChunkData = 0x7FFFFFFF;

// The CRC of a chunk of type `type` (four letters) with no data yet.
std::uint32_t StartPngChunkCrc(std::string_view type);
// `crc` continued over `data`.
std::uint32_t ExtendPngChunkCrc(std::uint32_t crc, std::span<const std::uint8_t> data);

void AppendPngSignature(std::vector<std::uint8_t>& file);

// Appends a chunk whose CRC the caller has built over `type` and `data`.
void AppendPngChunk(std::vector<std::uint8_t>& file, std::string_view type,
                    std::span<const std::uint8_t> data, std::uint32_t crc);
// Appends a chunk, computing its CRC.
void AppendPngChunk(std::vector<std::uint8_t>& file, std::string_view type,
                    std::span<const std::uint8_t> data);

// Appends `value` in the big-endian order of every PNG number.
void AppendBigEndian32(std::vector<std::uint8_t>& bytes, std::uint32_t value);

}  // namespace Gdiplus
