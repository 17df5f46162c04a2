#pragma once
// Copies and fills too long to stay in the cache, made with stores that bypass it. An
// ordinary store first reads the line it writes into the cache, so that a copy far larger
// than the cache moves every destination byte twice; a streaming store moves it once. The C
// library streams its own copies only past a bound it derives from the cache size that the
// processor reports, which a virtual machine may give as many times the real one: a guest
// whose 32 MiB cache read as 256 MiB copied a 64 MiB image at two thirds of the speed.

#include <cstddef>
#include <cstdint>

namespace Gdiplus {

// Bytes from which a whole copy or fill streams: the size of the largest cache that the
// kernel reports for the first processor, read once. When it reports none, nothing streams.
std::size_t StreamingFromBytes();

// memcpy and memset(0) with streaming stores, for any alignment and size. The stores are
// fenced before the call returns, so that the bytes are there for any thread that is told
// of them afterwards.
void StreamBytes(std::uint8_t* destination, const std::uint8_t* source, std::size_t size);
void StreamZeros(std::uint8_t* destination, std::size_t size);

}  // namespace Gdiplus
