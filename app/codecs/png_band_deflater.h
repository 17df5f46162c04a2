#pragma once
// One thread's deflate stream, reused band after band. Each band of filtered rows becomes a
// raw deflate piece (no zlib header or checksum) that ends on a byte boundary, so that pieces
// compressed apart, laid end to end, make one deflate stream: the way to compress a PNG's
// image data on every core. Each piece starts from the bytes just before its band as its
// window, so cutting the rows into bands costs almost nothing in size.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <zlib.h>

namespace Gdiplus {

// What a deflate window can reach back: the most history that helps a piece.
inline constexpr std::size_t kDeflateWindowBytes = 32768;

class BandDeflater {
 public:
  // At zlib's default level, 6. Throws std::bad_alloc when zlib cannot get its memory.
  BandDeflater();
  BandDeflater(const BandDeflater&) = delete;
  BandDeflater& operator=(const BandDeflater&) = delete;
  ~BandDeflater();

  // Appends the piece for `band` to `piece`, matching earlier bytes against `history` (up to
  // kDeflateWindowBytes of what comes before `band` in the stream) too. The `last` piece
  // ends the stream; the others end with a sync flush, on a byte boundary. `band` holds
  // fewer than 4 GiB.
  void Deflate(std::span<const std::uint8_t> history, std::span<const std::uint8_t> band, bool last,
               std::vector<std::uint8_t>& piece);

 private:
  z_stream stream_{};
  std::vector<std::uint8_t> output_;
};

}  // namespace Gdiplus
