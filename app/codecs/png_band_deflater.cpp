#include "app/codecs/png_band_deflater.h"

#include <cassert>
#include <new>

namespace Gdiplus {
namespace {

constexpr int kLevel = 6;
// Negative: a raw stream, without the zlib header and trailer that only the whole stream has.
constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 8;
// The strategy libpng uses for filtered rows, so that files come out the size of libpng's: on
// noisy photographs some 8 % smaller than with the default strategy, if slower.
constexpr int kStrategy = Z_FILTERED;

}  // namespace

BandDeflater::BandDeflater() {
  if (deflateInit2(&stream_, kLevel, Z_DEFLATED, kRawWindowBits, kMemoryLevel, kStrategy) != Z_OK) {
    throw std::bad_alloc();
  }
}

BandDeflater::~BandDeflater() { deflateEnd(&stream_); }

void BandDeflater::Deflate(std::span<const std::uint8_t> history,
                           std::span<const std::uint8_t> band, bool last,
                           std::vector<std::uint8_t>& piece) {
  [[maybe_unused]] int result = deflateReset(&stream_);
  assert(result == Z_OK);
  if (!history.empty()) {
    result = deflateSetDictionary(&stream_, history.data(), static_cast<uInt>(history.size()));
    assert(result == Z_OK);
  }
  stream_.next_in = band.data();
  stream_.avail_in = static_cast<uInt>(band.size());
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  // Deflate writes into the thread's own buffer, and the piece takes only what it wrote: a
  // piece sized for the worst case would hold (and touch) about the band's size in memory.
  // The bound covers the whole piece but for a few bytes of flush marker; should deflate
  // still want room, it carries on after the piece has taken the buffer's bytes.
  const std::size_t bound = deflateBound(&stream_, static_cast<uLong>(band.size())) + 16;
  if (output_.size() < bound) output_.resize(bound);
  for (;;) {
    stream_.next_out = output_.data();
    stream_.avail_out = static_cast<uInt>(output_.size());
    result = deflate(&stream_, flush);
    assert(result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR);
    piece.insert(piece.end(), output_.data(), stream_.next_out);
    if (last ? result == Z_STREAM_END : stream_.avail_out > 0) break;
  }
}

}  // namespace Gdiplus
