/*
 * Decodes the first image of a TIFF held in memory into 32-bit B, G, R, A pixels through libtiff,
 * which reaches the bytes by callbacks. Decode opens the bytes as a file, has ReadForm turn the
 * tags into a Form or refuse the image, and then allocates the pixels. Tiles, and strips of
 * moderate size, go to ReadPieces, where a team of threads draws piece numbers from one atomic
 * counter; other strips go through ReadRows one row at a time. Both paths end in Convert, which
 * writes straight into the image's rows. The Form must be complete before either path starts,
 * because the threads read it without a lock.
 */
#include "app/codecs/tiff_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "app/codecs/decode_failure.h"
#include "app/codecs/tiff_library.h"
#include "app/threads/thread_team.h"

namespace Gdiplus {
namespace {

// The file's bytes and where the library reads next.
struct Source {
  std::span<const std::uint8_t> file;
  // May lie past the end after a Seek; Read then returns 0 bytes.
  std::uint64_t position = 0;
};

Source& SourceOf(thandle_t handle) { return *static_cast<Source*>(handle); }

tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
  Source& source = SourceOf(handle);
  // The position test comes before the subtraction below, which would wrap round if the position
  // were past the end.
  if (size <= 0 || source.position >= source.file.size()) return 0;
  const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                                      source.file.size() - source.position);
  std::memcpy(buffer, source.file.data() + source.position, count);
  source.position += count;
  return static_cast<tmsize_t>(count);
}

// Files are opened with "r", so this only fills the slot that the library requires; 0 bytes
// written counts as a failure.
tmsize_t NoWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
  Source& source = SourceOf(handle);
  // Stays 0 for SEEK_SET, where the offset is the target itself.
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = source.position;
  if (whence == SEEK_END) base = source.file.size();
  // The library seeks with unsigned offsets; one that wraps round is a seek before the start.
  const std::uint64_t target = base + offset;
  if (target < base && whence != SEEK_SET) return static_cast<toff_t>(-1);
  // A target past the end is accepted, as with ordinary files; the next Read reports the end.
  source.position = target;
  return target;
}

toff_t Size(thandle_t handle) { return SourceOf(handle).file.size(); }

// The library reads strips straight from the bytes in memory instead of copying them.
int Map(thandle_t handle, void** base, toff_t* size) {
  // The pointer handed out is the caller's own memory, so `file` must outlive the open TIFF. The
  // const_cast only suits the callback's signature: the file is opened for reading.
  Source& source = SourceOf(handle);
  *base = const_cast<std::uint8_t*>(source.file.data());
  *size = source.file.size();
  return 1;
}

// Nothing to release, since Map allocated nothing.
void Unmap(thandle_t, void*, toff_t) {}

// What each pixel's samples are.
enum class Layout { Grey, GreyAlpha, Rgb, Rgba, Palette };

// Filled once by ReadForm and only read afterwards, so all members of a team share one.
struct Form {
  Layout layout = Layout::Rgb;
  // Grey images only: sample 0 is white, so Convert inverts the level.
  bool whiteIsZero = false;
  // Set only when the file has an extra sample declared as associated alpha; Convert then divides
  // the colour by it.
  bool premultiplied = false;
  // Samples a pixel in the file, alpha included; with 8-bit samples this is also the step in bytes
  // from pixel to pixel.
  int samples = 0;
  // 8, or 1, 2 or 4 for grey and palette images, packed from the high bits of each byte.
  int bits = 8;
  // Palette only: B, G, R, A of each index.
  std::uint8_t palette[256][4] = {};
};

std::string CompressionName(std::uint16_t compression) {
  // Null for a scheme the library does not know; the number is then reported instead.
  const TIFFCodec* codec = TIFFFindCODEC(compression);
  if (codec != nullptr && codec->name != nullptr) return codec->name;
  return "scheme " + std::to_string(compression);
}

std::string PhotometricName(std::uint16_t photometric) {
  // Names only what ReadForm refuses: grey, RGB and palette images are accepted before this is
  // called.
  switch (photometric) {
    case PHOTOMETRIC_SEPARATED:
      return "CMYK (separated)";
    case PHOTOMETRIC_YCBCR:
      return "YCbCr";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      return "Lab";
    case PHOTOMETRIC_MASK:
      return "transparency mask";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
      return "LogLuv";
    default:
      return "photometric " + std::to_string(photometric);
  }
}

// The palette as the file gives it: three tables of 16-bit entries, or of 8-bit values
// written into 16 bits by writers that got it wrong.
void ReadPalette(const std::uint16_t* red, const std::uint16_t* green, const std::uint16_t* blue,
                 Form& form) {
  // One entry for each value an index can take, for instance 16 for 4 bits, so no index read from
  // the pixels falls outside the filled part.
  const int entries = 1 << form.bits;
  // The map counts as 8-bit only if all its entries are below 256. A single larger one makes the
  // whole map 16-bit, and the high bytes are kept: 0xFFFF becomes 255.
  bool eightBit = true;
  for (int i = 0; i < entries; ++i) {
    eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
  }
  const int shift = eightBit ? 0 : 8;
  for (int i = 0; i < entries; ++i) {
    form.palette[i][0] = static_cast<std::uint8_t>(blue[i] >> shift);
    form.palette[i][1] = static_cast<std::uint8_t>(green[i] >> shift);
    form.palette[i][2] = static_cast<std::uint8_t>(red[i] >> shift);
    form.palette[i][3] = 0xFF;
  }
}

// Fills `form` from the first directory's tags, or says in `reason` why the image is not one
// this decoder reads.
Status ReadForm(TIFF* tiff, std::int64_t maxPixels, std::uint32_t& width, std::uint32_t& height,
                Form& form, std::string& reason) {
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0) {
    return Fail(Status::InvalidParameter, "TIFF image without a size", reason);
  }
  if (std::int64_t{width} * height > maxPixels) {
    return Fail(Status::ValueOverflow, PixelLimitReason(width, height, maxPixels), reason);
  }
  // The first four values are the TIFF defaults, and the defaulted getter supplies them for absent
  // tags too. Photometric has no default, so its absence is an error below.
  std::uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT, photometric = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
    return Fail(Status::InvalidParameter, "TIFF image without a photometric interpretation",
                reason);
  }
  // The photometric test leaves the two grey kinds and palette. Packed samples must stand alone in
  // their pixel, since ConvertPacked takes one sample a pixel.
  const bool packed = (bits == 1 || bits == 2 || bits == 4) && samples == 1 &&
                      photometric <= PHOTOMETRIC_PALETTE && photometric != PHOTOMETRIC_RGB;
  if (bits != 8 && !packed) {
    return Fail(Status::InvalidParameter,
                "TIFF of " + std::to_string(bits) +
                    "-bit samples (only 8-bit ones are read, and 1, 2 or 4 bits of grey or "
                    "palette indices)",
                reason);
  }
  form.bits = bits;
  if (sampleFormat != SAMPLEFORMAT_UINT) {
    return Fail(Status::InvalidParameter,
                sampleFormat == SAMPLEFORMAT_INT ? "TIFF of signed samples"
                                                 : "TIFF of floating-point or complex samples",
                reason);
  }
  // Deflate has two codes in use, the registered one and an older one; both are accepted.
  if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW &&
      compression != COMPRESSION_ADOBE_DEFLATE && compression != COMPRESSION_DEFLATE) {
    return Fail(Status::InvalidParameter, "TIFF compressed with " + CompressionName(compression),
                reason);
  }
  // Samples a pixel without alpha: 1 for grey and palette, 3 for RGB. One more than this is taken
  // as alpha, so RGB may have 3 or 4 samples and grey 1 or 2.
  int base = 0;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      base = 1;
      form.whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
      break;
    case PHOTOMETRIC_RGB:
      base = 3;
      break;
    case PHOTOMETRIC_PALETTE:
      base = 1;
      break;
    default:
      return Fail(Status::InvalidParameter, "TIFF in " + PhotometricName(photometric), reason);
  }
  if (samples != base && samples != base + 1) {
    return Fail(Status::InvalidParameter,
                "TIFF of " + std::to_string(samples) + " samples a pixel where " +
                    std::to_string(base) + " or " + std::to_string(base + 1) + " were expected",
                reason);
  }
  // With one sample a pixel both arrangements store the same bytes, so the tag matters only from
  // two up.
  if (samples > 1 && planar != PLANARCONFIG_CONTIG) {
    return Fail(Status::InvalidParameter, "TIFF with each channel in a plane of its own", reason);
  }
  const bool alpha = samples == base + 1;
  if (alpha && photometric == PHOTOMETRIC_PALETTE) {
    return Fail(Status::InvalidParameter, "TIFF palette image with an extra sample", reason);
  }
  if (alpha) {
    std::uint16_t extraCount = 0;
    const std::uint16_t* extra = nullptr;
    // Without the tag, or with another kind of extra sample, the extra sample still serves as
    // alpha, but the colour is taken as not premultiplied.
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1 && extraCount >= 1) {
      form.premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
  }
  form.samples = samples;
  if (photometric == PHOTOMETRIC_PALETTE) {
    form.layout = Layout::Palette;
    const std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // The three tables belong to the library; ReadPalette copies them into the form, so that
    // decoding never goes back to the tag.
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1) {
      return Fail(Status::InvalidParameter, "TIFF palette image without a colour map", reason);
    }
    ReadPalette(red, green, blue, form);
  } else if (base == 1) {
    form.layout = alpha ? Layout::GreyAlpha : Layout::Grey;
  } else {
    form.layout = alpha ? Layout::Rgba : Layout::Rgb;
  }
  return Status::Ok;
}

// Straight colour from premultiplied colour c at alpha a.
std::uint8_t Unpremultiply(int c, int a) {
  // Avoids the division by zero: a fully transparent pixel becomes black.
  if (a == 0) return 0;
  // Adding a / 2 rounds to the nearest value: c = 64 at a = 128 gives (16320 + 64) / 128 = 128. A
  // colour above its alpha would pass 255 and is held there, as c = 200 at a = 100, which gives
  // 510.
  return static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
}

// The `count` pixels of a row of 1, 2 or 4-bit samples at `in` as B, G, R, A at `out`.
void ConvertPacked(const Form& form, const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
  const std::size_t perByte = static_cast<std::size_t>(8 / form.bits);
  const int mask = (1 << form.bits) - 1;
  for (std::size_t i = 0; i < count; ++i, out += 4) {
    // The first pixel sits in the highest bits. With 2 bits and a byte of 0xE4, pixel 1 has shift
    // 8 - 2 * 2 = 4, and 0xE4 >> 4 & 3 is 2.
    const int shift = 8 - form.bits * (1 + static_cast<int>(i % perByte));
    const int value = in[i / perByte] >> shift & mask;
    if (form.layout == Layout::Palette) {
      std::memcpy(out, form.palette[value], 4);
      continue;
    }
    // Stretches the value over 0 to 255. The masks 1, 3 and 15 all divide 255, so the steps are
    // even and exact: value 2 of 2 bits gives 2 * 255 / 3 = 170, or 85 where white is zero.
    const int level = value * 255 / mask;
    out[0] = out[1] = out[2] = static_cast<std::uint8_t>(form.whiteIsZero ? 255 - level : level);
    out[3] = 0xFF;
  }
}

// The `count` pixels of a row of the file's samples at `in` as B, G, R, A at `out`.
void Convert(const Form& form, const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
  // Packed samples have no whole-byte step, so they cannot use the loop below.
  if (form.bits != 8) {
    ConvertPacked(form, in, count, out);
    return;
  }
  for (std::size_t i = 0; i < count; ++i, in += form.samples, out += 4) {
    switch (form.layout) {
      case Layout::Grey:
      case Layout::GreyAlpha: {
        const auto grey = static_cast<std::uint8_t>(form.whiteIsZero ? 255 - in[0] : in[0]);
        out[0] = out[1] = out[2] = grey;
        out[3] = form.layout == Layout::GreyAlpha ? in[1] : 0xFF;
        break;
      }
      case Layout::Rgb:
      case Layout::Rgba:
        // The file stores R, G, B and the image B, G, R, hence the crossed indices.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = form.layout == Layout::Rgba ? in[3] : 0xFF;
        break;
      case Layout::Palette:
        std::memcpy(out, form.palette[in[0]], 4);
        break;
    }
    // Must follow the switch, as it works on the colour and alpha already in `out`. Only layouts
    // with alpha get here.
    if (form.premultiplied) {
      for (int c = 0; c < 3; ++c) out[c] = Unpremultiply(out[c], out[3]);
    }
  }
}

std::string LibraryReason(const TiffMessages& messages, const char* what) {
  // `what` names the part that failed; the library's first error is added when it gave one.
  return std::string("cannot decode the TIFF ") + what +
         (messages.firstError.empty() ? "" : ": " + messages.firstError);
}

// Needs one thread and a buffer of one row, whatever the size of the strips.
Status ReadRows(TIFF* tiff, const Form& form, PixelBuffer& image, const TiffMessages& messages,
                std::string& reason) {
  std::vector<std::uint8_t> row;
  try {
    row.resize(static_cast<std::size_t>(TIFFScanlineSize64(tiff)));
  } catch (const std::bad_alloc&) {
    return Fail(Status::OutOfMemory, "out of memory", reason);
  }
  const auto width = static_cast<std::size_t>(image.Width());
  // Convert trusts the row to hold `width` pixels, so the library's row size is compared with the
  // bytes that the form needs, rounded up: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
  if (row.size() < (width * static_cast<std::size_t>(form.samples * form.bits) + 7) / 8) {
    return Fail(Status::InvalidParameter, LibraryReason(messages, "rows"), reason);
  }
  // Top to bottom matters: inside a compressed strip the library can only decode forwards.
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    if (TIFFReadScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
      return Fail(Status::InvalidParameter, LibraryReason(messages, "strips"), reason);
    }
    Convert(form, row.data(), width, image.Row(y));
  }
  return Status::Ok;
}

// How the image is stored: strips (the whole width, some rows each) or tiles, numbered
// along the rows of pieces.
struct Pieces {
  // Piece `index` stands in column index % across and row index / across: with 3 across, piece 7
  // is in column 1 of row 2. Strips are the case of one across.
  bool tiled = false;
  std::uint32_t width = 0;   // of one piece
  std::uint32_t height = 0;  // of one piece
  // One row of a piece as stored, its bits rounded up to whole bytes. For a tile it includes the
  // columns that stick out past the image.
  std::uint64_t rowBytes = 0;
  std::uint32_t across = 0;  // pieces in one row of pieces
  std::uint32_t count = 0;
  std::uint64_t Bytes() const { return rowBytes * height; }
};

// The first piece that failed, and what the library said about it.
struct PieceFailure {
  std::mutex mutex;
  // Atomic because members poll it between pieces without the lock. The fields below are written
  // under the lock and read by ReadPieces once the team has finished.
  std::atomic<bool> failed{false};
  std::uint32_t piece = UINT32_MAX;
  std::string message;
  bool outOfMemory = false;

  void Record(std::uint32_t index, const std::string& text, bool memory) {
    const std::lock_guard<std::mutex> lock(mutex);
    // Of the failures recorded, the lowest piece wins, whatever order they arrive in: if piece 7
    // reports before piece 3, the message is that of piece 3. The starting UINT32_MAX lets the
    // first report in.
    if (index < piece) {
      piece = index;
      message = text;
      outOfMemory = memory;
    }
    failed = true;
  }
};

// Decodes the pieces that `member` takes, on `tiff`, which is this member's own.
void DecodePieces(TIFF* tiff, const TiffMessages& messages, const Form& form, const Pieces& pieces,
                  std::atomic<std::uint32_t>& next, PixelBuffer& image, PieceFailure& failure) {
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(pieces.Bytes()));
  } catch (const std::bad_alloc&) {
    // This member has taken no piece yet, so the failure is filed under the next one to be handed
    // out. It ends the work of the whole team.
    failure.Record(next.load(), "", true);
    return;
  }
  const auto width = static_cast<std::uint32_t>(image.Width());
  const auto height = static_cast<std::uint32_t>(image.Height());
  // The atomic increment gives each index to one member only. Pieces cover separate pixels, so
  // members write to the image without a lock. The counter runs past `count` as members find
  // nothing left, which is harmless to the others.
  for (std::uint32_t index; !failure.failed && (index = next++) < pieces.count;) {
    const auto size = static_cast<tmsize_t>(buffer.size());
    const tmsize_t got = pieces.tiled ? TIFFReadEncodedTile(tiff, index, buffer.data(), size)
                                      : TIFFReadEncodedStrip(tiff, index, buffer.data(), size);
    // x and y are inside the image only because the callers checked `count` against the grid; the
    // subtractions below depend on it.
    const std::uint32_t x = index % pieces.across * pieces.width;
    const std::uint32_t y = index / pieces.across * pieces.height;
    // The bottom pieces may hold fewer rows: in an image 100 high with pieces of 64, the second
    // starts at y = 64 and gives 36.
    const std::uint32_t rows = std::min(pieces.height, height - y);
    // A short last strip is fine as long as it has the rows that the image needs. Anything less is
    // a failure, since the image was allocated uninitialised.
    if (got < 0 || static_cast<std::uint64_t>(got) < rows * pieces.rowBytes) {
      failure.Record(index, LibraryReason(messages, pieces.tiled ? "tiles" : "strips"), false);
      return;
    }
    const std::uint32_t columns = std::min(pieces.width, width - x);
    for (std::uint32_t r = 0; r < rows; ++r) {
      // The source advances by the whole stored row, the target by the image's own; columns past
      // the right edge are not converted.
      Convert(form, buffer.data() + r * pieces.rowBytes, columns,
              image.Row(static_cast<std::int32_t>(y + r)) + std::size_t{4} * x);
    }
  }
}

// What a team of members may hold in piece buffers at once.
constexpr std::uint64_t kPieceBuffersBytes = std::uint64_t{64} << 20;

// The pieces decoded by a team of threads, each on a file of its own (libtiff keeps the
// decoding state in the open file), taking pieces in turn.
Status ReadPieces(TIFF* tiff, std::span<const std::uint8_t> file, const TiffMessages& messages,
                  const Form& form, const Pieces& pieces, PixelBuffer& image, std::string& reason) {
  // Each member holds one piece buffer, so pieces of 16 MiB allow 4 members. The inner max avoids
  // dividing by zero, the outer one keeps a member for pieces larger than the whole allowance.
  const std::uint64_t byBuffers =
      std::max<std::uint64_t>(1, kPieceBuffersBytes / std::max<std::uint64_t>(1, pieces.Bytes()));
  const int members = static_cast<int>(std::min<std::uint64_t>(
      {static_cast<std::uint64_t>(system_threads::Processors()), pieces.count, byBuffers}));
  std::atomic<std::uint32_t> next{0};
  PieceFailure failure;
  system_threads::RunTeam(members, [&](const system_threads::TeamMember& member) {
    // Member 0 uses the file that is already open, so the pieces get decoded even if no other
    // member can open a copy.
    if (member.Index() == 0) {
      DecodePieces(tiff, messages, form, pieces, next, image, failure);
      return;
    }
    // A source of its own, because the read position moves with each read. It and the messages are
    // declared before `copy` so that they are destroyed after it.
    Source source{file};
    TiffMessages own;
    const TiffFile copy = OpenTiff("r", &source, {Read, NoWrite, Seek, Size, Map, Unmap}, own);
    // The first member opened the same bytes; a copy that fails leaves the work to the others.
    if (copy) DecodePieces(copy.get(), own, form, pieces, next, image, failure);
  });
  if (!failure.failed) return Status::Ok;
  if (failure.outOfMemory) return Fail(Status::OutOfMemory, "out of memory", reason);
  return Fail(Status::InvalidParameter, failure.message, reason);
}

Status ReadTiles(TIFF* tiff, std::span<const std::uint8_t> file, const Form& form,
                 PixelBuffer& image, const TiffMessages& messages, std::string& reason) {
  std::uint32_t tileWidth = 0, tileHeight = 0;
  if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
      TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight) != 1 || tileWidth == 0 ||
      tileHeight == 0) {
    return Fail(Status::InvalidParameter, "TIFF tiles without a size", reason);
  }
  Pieces pieces;
  pieces.tiled = true;
  pieces.width = tileWidth;
  pieces.height = tileHeight;
  pieces.rowBytes =
      (std::uint64_t{tileWidth} * static_cast<std::uint64_t>(form.samples * form.bits) + 7) / 8;
  // Checked before any buffer is made. The size must also equal the library's own, because the
  // rows are located in the buffer by `rowBytes`.
  if (pieces.Bytes() > static_cast<std::uint64_t>(kMaxTiffTileBytes) ||
      static_cast<std::uint64_t>(TIFFTileSize64(tiff)) != pieces.Bytes()) {
    return Fail(Status::InvalidParameter,
                "TIFF tiles of " + std::to_string(tileWidth) + " x " + std::to_string(tileHeight) +
                    " pixels, larger than the " + std::to_string(kMaxTiffTileBytes) +
                    " bytes read at once",
                reason);
  }
  const auto width = static_cast<std::uint64_t>(image.Width());
  const auto height = static_cast<std::uint64_t>(image.Height());
  // Rounded up, so a partly filled tile at the edge counts: 100 pixels in tiles of 64 need 2.
  pieces.across = static_cast<std::uint32_t>((width + tileWidth - 1) / tileWidth);
  pieces.count = TIFFNumberOfTiles(tiff);
  // The count must match the grid exactly: more tiles would place some outside the image, fewer
  // would leave pixels unwritten.
  if (std::uint64_t{pieces.count} != pieces.across * ((height + tileHeight - 1) / tileHeight)) {
    return Fail(Status::InvalidParameter, LibraryReason(messages, "tiles"), reason);
  }
  return ReadPieces(tiff, file, messages, form, pieces, image, reason);
}

Status ReadStrips(TIFF* tiff, std::span<const std::uint8_t> file, const Form& form,
                  PixelBuffer& image, const TiffMessages& messages, std::string& reason) {
  Pieces pieces;
  pieces.width = static_cast<std::uint32_t>(image.Width());
  pieces.rowBytes =
      (std::uint64_t{pieces.width} * static_cast<std::uint64_t>(form.samples * form.bits) + 7) / 8;
  std::uint32_t rowsPerStrip = 0;
  // The tag's default is the largest 32-bit number, meaning a single strip for the whole image;
  // the clamp below brings it down to the image's height and raises 0 to 1.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  pieces.height =
      std::clamp<std::uint32_t>(rowsPerStrip, 1, static_cast<std::uint32_t>(image.Height()));
  pieces.across = 1;
  pieces.count = TIFFNumberOfStrips(tiff);
  // Strips larger than a tile may be, or fewer than two, are read row by row on one thread,
  // so that a strip costs no more memory than a row.
  if (pieces.Bytes() <= static_cast<std::uint64_t>(kMaxTiffTileBytes) && pieces.count > 1 &&
      static_cast<std::uint64_t>(TIFFStripSize64(tiff)) == pieces.Bytes() &&
      std::uint64_t{pieces.count} ==
          (static_cast<std::uint64_t>(image.Height()) + pieces.height - 1) / pieces.height) {
    return ReadPieces(tiff, file, messages, form, pieces, image, reason);
  }
  // Unlike with tiles, sizes or counts that disagree with the grid are no error here: the library
  // finds the rows by itself.
  return ReadRows(tiff, form, image, messages, reason);
}

Status Decode(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
              std::int64_t maxPixels) {
  // The open file keeps a pointer to `source`, so `source` is declared first and destroyed last.
  Source source{file};
  TiffMessages messages;
  const TiffFile tiff = OpenTiff("r", &source, {Read, NoWrite, Seek, Size, Map, Unmap}, messages);
  if (!tiff) {
    return Fail(Status::InvalidParameter, "cannot read the TIFF file: " + messages.firstError,
                reason);
  }
  std::uint32_t width = 0, height = 0;
  auto form = std::make_unique<Form>();
  if (const Status status = ReadForm(tiff.get(), maxPixels, width, height, *form, reason);
      status != Status::Ok) {
    return status;
  }
  // Palette images count as opaque, as ReadPalette sets the fourth byte of each entry to 0xFF.
  const bool alpha = form->layout == Layout::GreyAlpha || form->layout == Layout::Rgba;
  // Clearing the pixels would be wasted work: both ways of reading write every one of them before
  // they return Ok.
  const Status allocated = PixelBuffer::Allocate(
      static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
      alpha ? PixelFormat32bppARGB : PixelFormat32bppRGB, PixelBuffer::Fill::Uninitialised, image);
  if (allocated == Status::OutOfMemory) return Fail(allocated, "out of memory", reason);
  if (allocated != Status::Ok) return Fail(allocated, "cannot allocate the image", reason);
  return TIFFIsTiled(tiff.get()) ? ReadTiles(tiff.get(), file, *form, image, messages, reason)
                                 : ReadStrips(tiff.get(), file, *form, image, messages, reason);
}

}  // namespace

bool LooksLikeTiff(std::span<const std::uint8_t> file) {
  if (file.size() < 4) return false;
  const std::uint8_t* b = file.data();
  // "II" marks little-endian and "MM" big-endian files; the version is 42 for classic TIFF and 43
  // for BigTIFF, in that byte order. So 49 49 2A 00 passes, and so does 4D 4D 00 2A.
  const bool little = b[0] == 'I' && b[1] == 'I' && b[3] == 0 && (b[2] == 42 || b[2] == 43);
  const bool big = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43);
  return little || big;
}

Status DecodeTiff(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
                  std::int64_t maxPixels) {
  // The lambda captures by reference, so Decode fills the same `image` and `reason` that are
  // passed alongside it.
  return DecodeFromScratch(image, reason, [&] { return Decode(file, image, reason, maxPixels); });
}

}  // namespace Gdiplus
