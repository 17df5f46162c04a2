#pragma once
// libtiff opened over memory, for the TIFF decoder and encoder alike: every message the
// library has goes to the open file's own handlers, the first error kept for the one line
// that reports a failure, warnings dropped; none reaches stderr. Each allocation the library
// makes for itself is capped.

#include <cstdint>
#include <memory>
#include <string>

#include <tiffio.h>

namespace Gdiplus {

// The most libtiff may allocate at once: its strip and tile offset tables, a strip it must
// copy. Our own buffers are not counted.
inline constexpr std::int64_t kMaxTiffAllocationBytes = std::int64_t{64} << 20;

// What the library said while a file was open.
struct TiffMessages {
  std::string firstError;
};

struct TiffProcs {
  TIFFReadWriteProc read;
  TIFFReadWriteProc write;
  TIFFSeekProc seek;
  TIFFSizeProc size;
  TIFFMapFileProc map;
  TIFFUnmapFileProc unmap;
};

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// Opens `handle` through `procs` in `mode` ("r", "w"), its messages into `messages`, which
// must outlive the file. Null when the library refuses; messages.firstError then says why.
TiffFile OpenTiff(const char* mode, void* handle, const TiffProcs& procs, TiffMessages& messages);

}  // namespace Gdiplus
