#include "app/codecs/png_decoder.h"

#include <spng.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "app/codecs/decode_failure.h"
#include "app/codecs/png_check.h"

namespace Gdiplus {
namespace {

constexpr std::size_t kSignatureLength = 8;
// Length, type and CRC around each chunk's data.
constexpr std::size_t kChunkFraming = 12;
constexpr std::size_t kBitDepthAt = kSignatureLength + 8 + 8;  // inside IHDR's data
constexpr std::size_t kColourTypeAt = kBitDepthAt + 1;
constexpr std::uint8_t kGrey = 0;
constexpr std::uint8_t kRgb = 2;
constexpr std::uint8_t kPalette = 3;

// What libspng may keep of the chunks it is handed: only PLTE and tRNS reach it, each under
// a kilobyte. IDAT is streamed, never held, whatever its length.
constexpr std::size_t kChunkCacheLimit = std::size_t{1} << 16;

// libspng's read callback over a file that FindPngFault has accepted, so every chunk's
// framing is known good. It hands over the signature, then the chunks that make the
// pixels, whole, and steps over the rest without reading them.
class PixelChunkStream {
 public:
  explicit PixelChunkStream(std::span<const std::uint8_t> file)
      : file_(file), colourType_(file[kColourTypeAt]), bitDepth_(file[kBitDepthAt]) {}

  static int Read(spng_ctx* /*ctx*/, void* user, void* dest, std::size_t length) {
    return static_cast<PixelChunkStream*>(user)->Read(static_cast<std::uint8_t*>(dest), length);
  }

 private:
  int Read(std::uint8_t* dest, std::size_t length) {
    while (length > 0) {
      if (left_ == 0 && !NextChunk()) return SPNG_IO_EOF;
      const std::size_t count = std::min(length, left_);
      std::memcpy(dest, from_, count);
      dest += count;
      length -= count;
      from_ += count;
      left_ -= count;
    }
    return 0;
  }

  // Moves to the next chunk libspng needs; false once IEND has been handed over.
  bool NextChunk() {
    while (!ended_) {
      const std::uint8_t* chunk = file_.data() + at_;
      const std::size_t length = kChunkFraming + Be32(file_, at_);
      const std::string_view type(reinterpret_cast<const char*>(chunk + 4), 4);
      at_ += length;
      if (type == "IDAT") dataSeen_ = true;
      ended_ = type == "IEND";
      if (IsNeeded(type)) {
        from_ = chunk;
        left_ = length;
        if (type == "PLTE") CutPalette();
        return true;
      }
    }
    return false;
  }

  // A palette longer than the indices can reach (say 256 colours in a 1-bit image) is
  // wrong, and libspng refuses it; libpng-based readers use its first 2^depth colours, and
  // so does this one: libspng is handed those, in a chunk of their own with its own CRC.
  void CutPalette() {
    const std::size_t reachable = std::size_t{3} << bitDepth_;
    if (left_ - kChunkFraming <= reachable) return;
    const auto put32 = [](std::uint8_t* to, std::uint32_t value) {
      for (int i = 0; i < 4; ++i) to[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    };
    put32(palette_.data(), static_cast<std::uint32_t>(reachable));
    std::memcpy(palette_.data() + 4, from_ + 4, 4 + reachable);
    put32(palette_.data() + 8 + reachable,
          static_cast<std::uint32_t>(crc32_z(0, palette_.data() + 4, 4 + reachable)));
    from_ = palette_.data();
    left_ = kChunkFraming + reachable;
  }

  // A palette in a grey or truecolour image is a suggestion, tRNS after the data or in an
  // image with an alpha channel is out of place: readers ignore them, and so does this one.
  bool IsNeeded(std::string_view type) const {
    if (type == "IHDR" || type == "IDAT" || type == "IEND") return true;
    if (type == "PLTE") return colourType_ == kPalette;
    if (type == "tRNS")
      return !dataSeen_ && (colourType_ == kGrey || colourType_ == kRgb || colourType_ == kPalette);
    return false;
  }

  std::span<const std::uint8_t> file_;
  std::uint8_t colourType_;
  std::uint8_t bitDepth_;
  std::size_t at_ = kSignatureLength;  // the next chunk
  const std::uint8_t* from_ = file_.data();
  std::size_t left_ = kSignatureLength;  // bytes of the signature or chunk being handed over
  // A palette cut to the colours of 4 bits or fewer, framed.
  std::array<std::uint8_t, kChunkFraming + std::size_t{48}> palette_{};  // 16 colours of 3 bytes
  bool dataSeen_ = false;
  bool ended_ = false;
};

struct FreeContext {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

Status Damaged(int error, std::string& reason) {
  if (error == SPNG_EMEM) return Fail(Status::OutOfMemory, "out of memory", reason);
  return Fail(Status::InvalidParameter,
              std::string("cannot decode the PNG data: ") + spng_strerror(error), reason);
}

// libspng writes R, G, B, A; the layer's 32-bit pixels are B, G, R, A.
void SwapRedAndBlue(std::uint8_t* row, std::int32_t width) {
  for (std::uint8_t* pixel = row; pixel != row + std::ptrdiff_t{width} * 4; pixel += 4)
    std::swap(pixel[0], pixel[2]);
}

// A palette image's rows come from libspng as the file's packed indices, which it does not
// check against the palette: this does, while expanding them.
struct Palette {
  std::array<std::array<std::uint8_t, 4>, 256> bgra{};
  std::uint32_t size = 0;
  std::uint32_t bitDepth = 8;

  // The packed indices lie at the end of `row`, where expanding them from the left never
  // overwrites one not yet read: the indices left take at most a byte for each pixel left,
  // plus one, and those pixels four bytes each.
  std::size_t IndicesAt(std::int32_t width) const {
    return std::size_t(width) * 4 - (std::size_t(width) * bitDepth + 7) / 8;
  }

  bool Expand(std::uint8_t* row, std::int32_t width) const {
    const std::uint8_t* indices = row + IndicesAt(width);
    const std::uint32_t mask = (1u << bitDepth) - 1;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t bit = std::size_t(x) * bitDepth;
      const std::uint32_t index = indices[bit / 8] >> (8 - bitDepth - bit % 8) & mask;
      if (index >= size) return false;
      std::memcpy(row + std::ptrdiff_t{x} * 4, bgra[index].data(), 4);
    }
    return true;
  }
};

// The kernel clears each page of a fresh buffer when it is first written: for a large image
// a quarter of the decoding thread's time. Another thread faults the pages in a little ahead
// of the rows instead, never further, so a file whose data stops early costs no more memory
// than before. MADV_POPULATE_WRITE leaves a page that is already there as it is, so the two
// threads never disagree about a byte.
class PagesFaultedAhead {
 public:
  explicit PagesFaultedAhead(PixelBuffer& pixels) {
    if (pixels.SizeInBytes() < kAhead) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(pixels.Row(0));
    first_ = (start + page - 1) / page * page;
    end_ = (start + pixels.SizeInBytes()) / page * page;
    page_ = page;
    // Only a help: where no thread can start, the decoding thread faults its pages itself.
    try {
      thread_ = std::jthread([this] { FaultIn(); });
    } catch (const std::system_error&) {
    }
  }

  ~PagesFaultedAhead() {
    if (!thread_.joinable()) return;
    stop_ = true;
    wanted_.store(end_ + 1);
    wanted_.notify_one();
  }

  PagesFaultedAhead(const PagesFaultedAhead&) = delete;
  PagesFaultedAhead& operator=(const PagesFaultedAhead&) = delete;

  // The decoder has reached `row`: pages up to kAhead past it may be faulted in.
  void Reached(const std::uint8_t* row) {
    if (!thread_.joinable()) return;
    const std::uintptr_t want =
        std::min(end_, (reinterpret_cast<std::uintptr_t>(row) + kAhead) / page_ * page_);
    if (want <= posted_) return;
    // Only in steps of kStep, so that the other thread is woken seldom.
    if (want < end_ && want - posted_ < kStep) return;
    posted_ = want;
    wanted_.store(want);
    wanted_.notify_one();
  }

 private:
  static constexpr std::uintptr_t kAhead = std::uintptr_t{32} << 20;
  static constexpr std::uintptr_t kStep = std::uintptr_t{8} << 20;

  void FaultIn() {
    std::uintptr_t seen = 0;
    std::uintptr_t done = first_;
    for (;;) {
      wanted_.wait(seen);
      seen = wanted_.load();
      if (stop_) return;
      // Only advice: where it fails, the same pages fault on the decoding thread.
      if (seen > done) madvise(reinterpret_cast<void*>(done), seen - done, MADV_POPULATE_WRITE);
      done = std::max(done, seen);
    }
  }

  std::uintptr_t first_ = 0;
  std::uintptr_t end_ = 0;
  std::uintptr_t page_ = 1;
  std::uintptr_t posted_ = 0;
  std::atomic<std::uintptr_t> wanted_{0};
  std::atomic<bool> stop_{false};
  std::jthread thread_;
};

// Reads the palette and its tRNS alpha values (libspng drops a tRNS chunk longer than the
// palette, as libpng does); a failure is set in `reason`.
Status ReadPalette(spng_ctx* ctx, const spng_ihdr& header, Palette& palette, std::string& reason) {
  spng_plte plte{};
  if (const int error = spng_get_plte(ctx, &plte); error != 0) return Damaged(error, reason);
  spng_trns trns{};
  const int trnsError = spng_get_trns(ctx, &trns);
  if (trnsError != 0 && trnsError != SPNG_ECHUNKAVAIL) return Damaged(trnsError, reason);
  palette.size = plte.n_entries;
  palette.bitDepth = header.bit_depth;
  for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
    const std::uint8_t alpha =
        trnsError == 0 && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
    palette.bgra[i] = {plte.entries[i].blue, plte.entries[i].green, plte.entries[i].red, alpha};
  }
  return Status::Ok;
}

}  // namespace

Status DecodePng(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
                 std::int64_t maxPixels) {
  image = PixelBuffer();
  if (std::string fault = FindPngFault(file); !fault.empty())
    return Fail(Status::InvalidParameter, std::move(fault), reason);

  const std::unique_ptr<spng_ctx, FreeContext> owner(spng_ctx_new(0));
  spng_ctx* ctx = owner.get();
  if (ctx == nullptr) return Fail(Status::OutOfMemory, "out of memory", reason);
  PixelChunkStream stream(file);
  // libspng's own CRC checks stay on although FindPngFault has made them: turning them off
  // turns off the zlib stream's Adler-32 check with them.
  spng_set_chunk_limits(ctx, kChunkCacheLimit, kChunkCacheLimit);
  spng_set_png_stream(ctx, PixelChunkStream::Read, &stream);

  spng_ihdr header{};
  if (const int error = spng_get_ihdr(ctx, &header); error != 0) return Damaged(error, reason);
  const auto width = static_cast<std::int32_t>(header.width);
  const auto height = static_cast<std::int32_t>(header.height);
  if (std::int64_t{width} * height > maxPixels) {
    return Fail(Status::ValueOverflow, PixelLimitReason(width, height, maxPixels), reason);
  }
  const bool indexed = header.color_type == SPNG_COLOR_TYPE_INDEXED;
  Palette palette;
  if (indexed) {
    if (const Status status = ReadPalette(ctx, header, palette, reason); status != Status::Ok)
      return status;
  }
  spng_trns transparency{};
  const int trnsError = spng_get_trns(ctx, &transparency);
  if (trnsError != 0 && trnsError != SPNG_ECHUNKAVAIL) return Damaged(trnsError, reason);
  const bool hasAlpha = trnsError == 0 || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                        header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;

  // libspng ORs the pixels of each pass of an interlaced image of packed indices into their
  // bytes, which must start at zero.
  const bool interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
  const auto fill =
      indexed && interlaced ? PixelBuffer::Fill::Zeroed : PixelBuffer::Fill::Uninitialised;
  PixelBuffer pixels;
  const Status allocated = PixelBuffer::Allocate(
      width, height, hasAlpha ? PixelFormat32bppARGB : PixelFormat32bppRGB, fill, pixels);
  if (allocated != Status::Ok) return Fail(allocated, "out of memory", reason);
  PagesFaultedAhead faultedAhead(pixels);

  // Row by row straight into the buffer, each row finished (swapped, or its indices
  // expanded) while it is still in cache. An interlaced image's passes each fill part of a
  // row, so its rows are finished at the end.
  const int format = indexed ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
  if (const int error = spng_decode_image(
          ctx, nullptr, 0, format,
          indexed ? SPNG_DECODE_PROGRESSIVE : SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
      error != 0) {
    return Damaged(error, reason);
  }
  const std::size_t rowBytes = std::size_t{header.width} * 4;
  const std::size_t decodedAt = indexed ? palette.IndicesAt(width) : 0;
  const auto finish = [&](std::uint8_t* row) {
    if (!indexed) {
      SwapRedAndBlue(row, width);
      return true;
    }
    return palette.Expand(row, width);
  };
  int error = 0;
  bool indicesFit = true;
  while (error == 0) {
    spng_row_info row{};
    if ((error = spng_get_row_info(ctx, &row)) != 0) break;
    std::uint8_t* out = pixels.Row(static_cast<std::int32_t>(row.row_num));
    faultedAhead.Reached(out);
    error = spng_decode_row(ctx, out + decodedAt, rowBytes - decodedAt);
    if (!interlaced && (error == 0 || error == SPNG_EOI)) indicesFit = finish(out) && indicesFit;
  }
  if (error != SPNG_EOI) return Damaged(error, reason);
  if (interlaced) {
    for (std::int32_t y = 0; y < height; ++y) indicesFit = finish(pixels.Row(y)) && indicesFit;
  }
  if (!indicesFit) {
    return Fail(Status::InvalidParameter,
                "PNG pixel refers past the end of its palette of " + std::to_string(palette.size) +
                    " colours",
                reason);
  }
  image = std::move(pixels);
  return Status::Ok;
}

}  // namespace Gdiplus
