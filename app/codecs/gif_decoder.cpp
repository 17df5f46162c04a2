#include "app/codecs/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "app/codecs/decode_failure.h"
#include "app/codecs/gif_clear_codes.h"

namespace Gdiplus {
namespace {

// A frame larger than its screen still has to be read up to its last visible pixel, columns
// and rows outside included. Past twice the screen's pixels and this many more, the frame is
// refused rather than read: no encoder writes such frames, and a few bytes can declare them.
constexpr std::int64_t kSpareFramePixels = std::int64_t{1} << 22;

// giflib reads through this callback; the bytes stay the caller's.
struct SpanReader {
  std::span<const std::uint8_t> file;
  std::size_t at = 0;
  bool ranOut = false;  // a read asked for bytes past the end
};

int ReadFromSpan(GifFileType* gif, GifByteType* to, int wanted) {
  auto& reader = *static_cast<SpanReader*>(gif->UserData);
  const std::size_t count =
      std::min(static_cast<std::size_t>(wanted), reader.file.size() - reader.at);
  if (count < static_cast<std::size_t>(wanted)) reader.ranOut = true;
  std::memcpy(to, reader.file.data() + reader.at, count);
  reader.at += count;
  return static_cast<int>(count);
}

struct CloseGif {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifFile = std::unique_ptr<GifFileType, CloseGif>;

// giflib reports data that ends as a failed read; everything else is damage it names.
std::string DataFault(const GifFileType& gif, const SpanReader& reader, const std::string& where) {
  if (reader.ranOut) return "GIF data ends " + where;
  return "GIF data damaged " + where + ": " + GifErrorString(gif.Error);
}

// Reads the records before the first frame up to its descriptor; returns the transparent
// index of the last graphic control extension on the way, if it names one.
Status ReadUpToFirstFrame(GifFileType& gif, const SpanReader& reader,
                          std::optional<std::uint8_t>& transparent, std::string& reason) {
  constexpr const char* kWhere = "before the first frame";
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(&gif, &record) != GIF_OK) {
      return Fail(Status::InvalidParameter, DataFault(gif, reader, kWhere), reason);
    }
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(&gif) != GIF_OK) {
        return Fail(Status::InvalidParameter,
                    DataFault(gif, reader, "inside the first frame's descriptor"), reason);
      }
      return Status::Ok;
    }
    if (record == TERMINATE_RECORD_TYPE) {
      return Fail(Status::InvalidParameter, "GIF file ends without a frame", reason);
    }
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(&gif, &code, &block) != GIF_OK) {
      return Fail(Status::InvalidParameter, DataFault(gif, reader, kWhere), reason);
    }
    // Sub-block bytes: length, flags, delay (2), transparent index.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
      transparent = (block[1] & 0x01) != 0 ? std::optional<std::uint8_t>(block[4]) : std::nullopt;
    }
    while (block != nullptr) {
      if (DGifGetExtensionNext(&gif, &block) != GIF_OK) {
        return Fail(Status::InvalidParameter, DataFault(gif, reader, kWhere), reason);
      }
    }
  }
}

// Colours as the image stores them: B, G, R, A.
using Colour = std::array<std::uint8_t, 4>;
constexpr Colour kBlack = {0, 0, 0, 0xFF};

Colour MapColour(const ColorMapObject* map, int index) {
  if (map == nullptr || index >= map->ColorCount) return kBlack;
  const GifColorType& entry = map->Colors[index];
  return {entry.Blue, entry.Green, entry.Red, 0xFF};
}

struct Palette {
  std::array<Colour, 256> colours;
  Colour fill;  // for the screen pixels that the frame does not give
};

Palette PaletteOf(const GifFileType& gif, std::optional<std::uint8_t> transparent) {
  const ColorMapObject* map = gif.Image.ColorMap != nullptr ? gif.Image.ColorMap : gif.SColorMap;
  Palette palette;
  for (int i = 0; i < 256; ++i) palette.colours[static_cast<std::size_t>(i)] = MapColour(map, i);
  palette.fill = MapColour(gif.SColorMap, gif.SBackGroundColor);
  if (transparent) {
    palette.colours[*transparent][3] = 0;
    palette.fill = palette.colours[*transparent];
  }
  return palette;
}

// The part of the frame that lies on the screen, in frame coordinates: columns [0, columns),
// rows [0, rows); empty when the frame lies wholly outside.
struct Visible {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
};

Visible VisiblePart(const GifImageDesc& frame, const GifFileType& gif) {
  if (frame.Left >= gif.SWidth || frame.Top >= gif.SHeight) return {};
  return {std::min(frame.Width, gif.SWidth - frame.Left),
          std::min(frame.Height, gif.SHeight - frame.Top)};
}

// Interlaced frames store every 8th row from 0, every 8th from 4, every 4th from 2, then
// every 2nd from 1.
struct Pass {
  std::int32_t start;
  std::int32_t step;
};
constexpr std::array<Pass, 4> kInterlacePasses = {{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};

std::int32_t RowsOfPass(Pass pass, std::int32_t height) {
  return height > pass.start ? (height - pass.start + pass.step - 1) / pass.step : 0;
}

// How many stored rows must be read before the first `visibleRows` rows of the frame have
// all come: rows past them are never read.
std::int32_t StoredRowsToRead(const GifImageDesc& frame, std::int32_t visibleRows) {
  if (!frame.Interlace || visibleRows == 0) return visibleRows;
  std::int32_t before = 0;
  std::int32_t needed = 0;
  for (const Pass pass : kInterlacePasses) {
    const std::int32_t visibleInPass = RowsOfPass(pass, visibleRows);
    if (visibleInPass > 0) needed = before + visibleInPass;
    before += RowsOfPass(pass, frame.Height);
  }
  return needed;
}

// The frame row that stored row `stored` holds.
std::int32_t FrameRowOf(std::int32_t stored, const GifImageDesc& frame) {
  if (!frame.Interlace) return stored;
  for (const Pass pass : kInterlacePasses) {
    const std::int32_t rows = RowsOfPass(pass, frame.Height);
    if (stored < rows) return pass.start + stored * pass.step;
    stored -= rows;
  }
  return frame.Height;  // not reached: callers ask only for stored rows of the frame
}

template <std::size_t kBytes>
void FillRow(std::uint8_t* row, std::int32_t width, const Colour& colour) {
  for (std::int32_t x = 0; x < width; ++x, row += kBytes) std::memcpy(row, colour.data(), kBytes);
}

template <std::size_t kBytes>
void DrawRow(std::uint8_t* row, const GifPixelType* indices, std::int32_t count,
             const Palette& palette) {
  for (std::int32_t x = 0; x < count; ++x, row += kBytes) {
    std::memcpy(row, palette.colours[indices[x]].data(), kBytes);
  }
}

class Canvas {
 public:
  Canvas(PixelBuffer& image, Palette palette) : image_(image), palette_(palette) {}

  void Fill() {
    const std::size_t used = static_cast<std::size_t>(image_.Width()) * BytesPerPixel();
    for (std::int32_t y = 0; y < image_.Height(); ++y) {
      std::uint8_t* row = image_.Row(y);
      if (IsArgb()) {
        FillRow<4>(row, image_.Width(), palette_.fill);
      } else {
        FillRow<3>(row, image_.Width(), palette_.fill);
      }
      std::memset(row + used, 0, static_cast<std::size_t>(image_.Stride()) - used);
    }
  }

  void Draw(std::int32_t x, std::int32_t y, const GifPixelType* indices, std::int32_t count) {
    std::uint8_t* row = image_.Row(y) + static_cast<std::size_t>(x) * BytesPerPixel();
    if (IsArgb()) {
      DrawRow<4>(row, indices, count, palette_);
    } else {
      DrawRow<3>(row, indices, count, palette_);
    }
  }

 private:
  bool IsArgb() const { return image_.Format() == PixelFormat32bppARGB; }
  std::size_t BytesPerPixel() const { return IsArgb() ? 4 : 3; }

  PixelBuffer& image_;
  Palette palette_;
};

}  // namespace

Status DecodeGif(std::span<const std::uint8_t> file, PixelBuffer& image, std::string& reason,
                 std::int64_t maxPixels) {
  image = PixelBuffer();
  SpanReader reader{file};
  int error = 0;
  const GifFile gif(DGifOpen(&reader, ReadFromSpan, &error));
  if (gif == nullptr) {
    return Fail(Status::InvalidParameter,
                reader.ranOut ? "GIF data ends inside its header"
                              : std::string("GIF header cannot be read: ") + GifErrorString(error),
                reason);
  }
  const std::int32_t width = gif->SWidth;
  const std::int32_t height = gif->SHeight;
  if (width == 0 || height == 0) {
    return Fail(Status::InvalidParameter,
                "GIF logical screen of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is empty",
                reason);
  }
  if (std::int64_t{width} * height > maxPixels) {
    return Fail(Status::ValueOverflow,
                "GIF logical screen: " + PixelLimitReason(width, height, maxPixels),
                reason);
  }

  std::optional<std::uint8_t> transparent;
  const Status read = ReadUpToFirstFrame(*gif, reader, transparent, reason);
  if (read != Status::Ok) return read;
  const GifImageDesc& frame = gif->Image;
  const std::string frameText = "GIF first frame of " + std::to_string(frame.Width) + " x " +
                                std::to_string(frame.Height) + " pixels at (" +
                                std::to_string(frame.Left) + ", " + std::to_string(frame.Top) + ")";
  if (frame.Width == 0 || frame.Height == 0) {
    return Fail(Status::InvalidParameter, frameText + " is empty", reason);
  }
  const Visible visible = VisiblePart(frame, *gif);
  const std::int32_t storedRows = visible.columns > 0 ? StoredRowsToRead(frame, visible.rows) : 0;
  const std::int64_t pixels = std::int64_t{storedRows} * frame.Width;
  if (pixels > 2 * std::int64_t{width} * height + kSpareFramePixels) {
    return Fail(Status::InvalidParameter,
                frameText + " lies too far outside its logical screen of " + std::to_string(width) +
                    " x " + std::to_string(height) + " pixels",
                reason);
  }
  // giflib has read the frame's code size byte and no further.
  if (HasTooManyClearCodes(file.subspan(reader.at), file[reader.at - 1], pixels)) {
    return Fail(Status::InvalidParameter,
                frameText + " holds more LZW clear codes than its pixels can use", reason);
  }

  const PixelFormat format = transparent ? PixelFormat32bppARGB : PixelFormat24bppRGB;
  const Status allocated =
      PixelBuffer::Allocate(width, height, format, PixelBuffer::Fill::Uninitialised, image);
  if (allocated != Status::Ok) return Fail(allocated, "out of memory", reason);
  Canvas canvas(image, PaletteOf(*gif, transparent));
  canvas.Fill();

  std::vector<GifPixelType> indices(frame.Width);
  for (std::int32_t stored = 0; stored < storedRows; ++stored) {
    if (DGifGetLine(gif.get(), indices.data(), frame.Width) != GIF_OK) {
      if (stored > 0) break;  // the rows read so far stand; the rest keep the fill
      image = PixelBuffer();
      return Fail(Status::InvalidParameter, DataFault(*gif, reader, "inside the first frame"),
                  reason);
    }
    const std::int32_t row = FrameRowOf(stored, frame);
    if (row < visible.rows) {
      canvas.Draw(frame.Left, frame.Top + row, indices.data(), visible.columns);
    }
  }
  return Status::Ok;
}

}  // namespace Gdiplus
