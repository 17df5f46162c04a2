#include "app/codecs/png_encoder.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <span>
#include <utility>

#include <zlib.h>

#include "app/codecs/decode_failure.h"
#include "app/codecs/png_band_deflater.h"
#include "app/codecs/png_chunk_writer.h"
#include "app/codecs/png_row_filter.h"
#include "app/threads/thread_team.h"

namespace Gdiplus {
namespace {

// The zlib stream's header: deflate with a 32 KiB window, default level, no dictionary.
constexpr std::uint8_t kZlibHeader[] = {0x78, 0x9C};

// Counts the rows of finished bands for the caller's progress report.
class RowsEncoded {
 public:
  RowsEncoded(const EncodeProgress& report, std::int32_t height)
      : report_(report), height_(static_cast<std::uint64_t>(height)) {}

  void Add(std::int32_t rows) {
    const std::uint64_t done = done_ += static_cast<std::uint64_t>(rows);
    if (report_) report_(done, height_);
  }

 private:
  const EncodeProgress& report_;
  const std::uint64_t height_;
  std::atomic<std::uint64_t> done_ = 0;
};

// How the filtered rows, each a filter type byte and the row's RGBA bytes, fall into bands.
// Within the pixel limit a whole image's filtered bytes stay below 2^31, so any band's
// piece fits one chunk and zlib's 32-bit lengths.
struct BandLayout {
  BandLayout(const PixelBuffer& image, std::int32_t rowsPerBandAsked, RowsEncoded& rowsEncoded)
      : width(image.Width()),
        height(image.Height()),
        rgbaBytes(static_cast<std::size_t>(width) * kRgbaBytesPerPixel),
        rowBytes(1 + rgbaBytes),
        rowsPerBand(std::clamp<std::int64_t>(
            rowsPerBandAsked > 0 ? rowsPerBandAsked
                                 : (kPngBandBytes + static_cast<std::int64_t>(rowBytes) - 1) /
                                       static_cast<std::int64_t>(rowBytes),
            1, height)),
        historyRows(static_cast<std::int32_t>((kDeflateWindowBytes + rowBytes - 1) / rowBytes)),
        bands(static_cast<std::int32_t>((height + rowsPerBand - 1) / rowsPerBand)),
        encoded(rowsEncoded) {}

  std::int32_t First(std::int32_t band) const {
    return static_cast<std::int32_t>(band * rowsPerBand);
  }
  std::int32_t End(std::int32_t band) const {
    return static_cast<std::int32_t>(std::min<std::int64_t>(First(band) + rowsPerBand, height));
  }

  std::int32_t width;
  std::int32_t height;
  std::size_t rgbaBytes;
  std::size_t rowBytes;
  std::int64_t rowsPerBand;
  // The rows before a band whose filtered bytes fill its piece's deflate window.
  std::int32_t historyRows;
  std::int32_t bands;
  // Where each band, once encoded, counts its rows.
  RowsEncoded& encoded;
};

// One IDAT chunk: a piece of the deflate stream and its CRC, and the checksum of the
// filtered bytes that it holds, for the stream's own.
struct Piece {
  std::vector<std::uint8_t> data;
  std::uint32_t crc = 0;
  uLong adler = 0;
  std::size_t filteredBytes = 0;
};

// What a thread keeps from band to band: two rows of RGBA, the band's filtered rows and the
// rows of history before them, and a deflate stream.
class BandEncoder {
 public:
  BandEncoder(const PixelBuffer& image, const BandLayout& layout)
      : image_(image),
        layout_(layout),
        above_(layout.rgbaBytes),
        row_(layout.rgbaBytes),
        filtered_(static_cast<std::size_t>(layout.historyRows + layout.rowsPerBand) *
                  layout.rowBytes) {}

  void Encode(std::int32_t band, Piece& piece) {
    const std::int32_t first = layout_.First(band);
    const std::int32_t start = first - std::min(layout_.historyRows, first);
    if (start == 0) {
      std::fill(above_.begin(), above_.end(), 0);
    } else {
      ToRgbaRow(image_.Row(start - 1), image_.Format(), layout_.width, above_.data());
    }
    std::uint8_t* out = filtered_.data();
    for (std::int32_t y = start; y < layout_.End(band); ++y, out += layout_.rowBytes) {
      ToRgbaRow(image_.Row(y), image_.Format(), layout_.width, row_.data());
      FilterRgbaRow(above_, row_, out);
      std::swap(above_, row_);
    }

    const std::size_t historyBytes = static_cast<std::size_t>(first - start) * layout_.rowBytes;
    const std::size_t window = std::min(historyBytes, kDeflateWindowBytes);
    const std::span<const std::uint8_t> history(filtered_.data() + historyBytes - window, window);
    const std::span<const std::uint8_t> rows(
        filtered_.data() + historyBytes,
        static_cast<std::size_t>(out - filtered_.data()) - historyBytes);
    piece.filteredBytes = rows.size();
    piece.adler = adler32(adler32(0, Z_NULL, 0), rows.data(), static_cast<uInt>(rows.size()));
    piece.data.clear();
    if (band == 0) piece.data.assign(std::begin(kZlibHeader), std::end(kZlibHeader));
    deflater_.Deflate(history, rows, band == layout_.bands - 1, piece.data);
    piece.crc = ExtendPngChunkCrc(StartPngChunkCrc("IDAT"), piece.data);
    layout_.encoded.Add(layout_.End(band) - first);
  }

 private:
  const PixelBuffer& image_;
  const BandLayout& layout_;
  std::vector<std::uint8_t> above_;
  std::vector<std::uint8_t> row_;
  std::vector<std::uint8_t> filtered_;
  BandDeflater deflater_;
};

// Every band's piece, compressed by `threads` threads; false when memory ran out.
bool EncodeBands(const PixelBuffer& image, const BandLayout& layout, int threads,
                 std::vector<Piece>& pieces) {
  std::atomic<bool> outOfMemory = false;
  std::atomic<std::int32_t> nextBand = 0;
  // An exception must not leave a member of the team: each catches its own.
  system_threads::RunTeam(std::min(threads, layout.bands), [&](const system_threads::TeamMember&) {
    try {
      BandEncoder encoder(image, layout);
      for (std::int32_t band = nextBand++; band < layout.bands && !outOfMemory;
           band = nextBand++) {
        encoder.Encode(band, pieces[static_cast<std::size_t>(band)]);
      }
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
  });
  return !outOfMemory;
}

std::vector<std::uint8_t> HeaderChunkData(const BandLayout& layout) {
  std::vector<std::uint8_t> data;
  AppendBigEndian32(data, static_cast<std::uint32_t>(layout.width));
  AppendBigEndian32(data, static_cast<std::uint32_t>(layout.height));
  constexpr std::uint8_t kBitDepth = 8;
  constexpr std::uint8_t kRgbaColourType = 6;
  // Deflate, adaptive filtering, no interlace.
  data.insert(data.end(), {kBitDepth, kRgbaColourType, 0, 0, 0});
  return data;
}

// The file around the pieces; each piece's data is released once copied.
void AssembleFile(const BandLayout& layout, std::vector<Piece>& pieces,
                  std::vector<std::uint8_t>& encoded) {
  // The stream ends with the checksum of all filtered bytes, joined from the bands'.
  uLong adler = adler32(0, Z_NULL, 0);
  for (const Piece& piece : pieces) {
    adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.filteredBytes));
  }
  Piece& last = pieces.back();
  std::vector<std::uint8_t> trailer;
  AppendBigEndian32(trailer, static_cast<std::uint32_t>(adler));
  last.data.insert(last.data.end(), trailer.begin(), trailer.end());
  last.crc = ExtendPngChunkCrc(last.crc, trailer);

  constexpr std::size_t kChunkFraming = 12;                     // length, type, CRC
  std::size_t size = 8 + (kChunkFraming + 13) + kChunkFraming;  // signature, IHDR, IEND
  for (const Piece& piece : pieces) size += kChunkFraming + piece.data.size();
  encoded.reserve(size);
  AppendPngSignature(encoded);
  AppendPngChunk(encoded, "IHDR", HeaderChunkData(layout));
  for (Piece& piece : pieces) {
    AppendPngChunk(encoded, "IDAT", piece.data, piece.crc);
    piece.data = {};
  }
  AppendPngChunk(encoded, "IEND", {});
}

}  // namespace

Status CheckPngEncodable(std::int64_t width, std::int64_t height, std::string& reason) {
  if (width <= 0 || height <= 0)
    return Fail(Status::InvalidParameter, "the image holds no pixels", reason);
  if (width > kMaxPngSide || height > kMaxPngSide) {
    return Fail(Status::ValueOverflow,
                "image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels has a side over " + std::to_string(kMaxPngSide) +
                    " pixels, more than PNG readers open",
                reason);
  }
  if (width * height > kMaxImagePixels)
    return Fail(Status::ValueOverflow, PixelLimitReason(width, height), reason);
  return Status::Ok;
}

Status EncodeRgbaPng(const PixelBuffer& image, const PngEncoderOptions& options,
                     std::vector<std::uint8_t>& encoded, std::string& reason,
                     const EncodeProgress& progress) {
  encoded.clear();
  reason.clear();
  if (image.Empty()) return Fail(Status::InvalidParameter, "the image holds no pixels", reason);
  const Status encodable = CheckPngEncodable(image.Width(), image.Height(), reason);
  if (encodable != Status::Ok) return encodable;
  if (!IsSupportedPixelFormat(image.Format())) {
    return Fail(Status::InvalidParameter, "the image's pixel format cannot be written as PNG",
                reason);
  }

  RowsEncoded rowsEncoded(progress, image.Height());
  const BandLayout layout(image, options.rowsPerBand, rowsEncoded);
  const int threads = options.threads > 0 ? options.threads : system_threads::Processors();
  try {
    std::vector<Piece> pieces(static_cast<std::size_t>(layout.bands));
    if (EncodeBands(image, layout, threads, pieces)) {
      AssembleFile(layout, pieces, encoded);
      return Status::Ok;
    }
  } catch (const std::bad_alloc&) {
    // Reported below, like a thread's.
  }
  encoded = {};
  return Fail(Status::OutOfMemory, "out of memory", reason);
}

}  // namespace Gdiplus
