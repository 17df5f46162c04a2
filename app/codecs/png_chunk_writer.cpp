/*
 * Chunks are appended to the caller's growing vector in file order: length, type, data, CRC. The
 * checksum starts over the type and is then extended over the data, at once or span by span in
 * data order; the length field stays out of it.
 */
#include "app/codecs/png_chunk_writer.h"

#include <cassert>

#include <zlib.h>

namespace Gdiplus {
namespace {

// The span borrows the characters of `type`, so it must not outlive them.
std::span<const std::uint8_t> BytesOf(std::string_view type) {
  assert(type.size() == 4);
  return {reinterpret_cast<const std::uint8_t*>(type.data()), type.size()};
}

}  // namespace

std::uint32_t StartPngChunkCrc(std::string_view type) {
  return ExtendPngChunkCrc(static_cast<std::uint32_t>(crc32(0, Z_NULL, 0)), BytesOf(type));
}

std::uint32_t ExtendPngChunkCrc(std::uint32_t crc, std::span<const std::uint8_t> data) {
  assert(data.size() <= kMaxPngChunkData);
  // zlib reads a null pointer, which an empty span may hold, as a request for the initial value.
  if (data.empty()) return crc;
  return static_cast<std::uint32_t>(crc32(crc, data.data(), static_cast<uInt>(data.size())));
}

void AppendPngSignature(std::vector<std::uint8_t>& file) {
  file.insert(file.end(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
}

// `crc` is written as given, without a check against the bytes. `data` must not point into `file`,
// whose storage may move as it grows.
void AppendPngChunk(std::vector<std::uint8_t>& file, std::string_view type,
                    std::span<const std::uint8_t> data, std::uint32_t crc) {
  assert(data.size() <= kMaxPngChunkData);
  // Counts the data alone: an empty chunk writes 0 here yet takes 12 bytes.
  AppendBigEndian32(file, static_cast<std::uint32_t>(data.size()));
  const std::span<const std::uint8_t> typeBytes = BytesOf(type);
  file.insert(file.end(), typeBytes.begin(), typeBytes.end());
  file.insert(file.end(), data.begin(), data.end());
  AppendBigEndian32(file, crc);
}

void AppendPngChunk(std::vector<std::uint8_t>& file, std::string_view type,
                    std::span<const std::uint8_t> data) {
  AppendPngChunk(file, type, data, ExtendPngChunkCrc(StartPngChunkCrc(type), data));
}

// Shifts make the result independent of the host's byte order: 0x01020304 is appended as 01 02 03
// 04.
void AppendBigEndian32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  bytes.insert(bytes.end(),
               {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

}  // namespace Gdiplus
