// The PNG encoder: files that independent readers open with every pixel as it was, valid down
// to each CRC and the stream's checksum, the same bytes whatever the threads and the same
// pixels whatever the bands, and sizes refused before any work.

#include <gtest/gtest.h>

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include <QImage>

#include "app/codecs/png_encoder.h"
#include "tests/codecs/codec_test_support.h"

namespace {

using Gdiplus::PixelBuffer;
using Gdiplus::PixelFormat;
using Gdiplus::Status;

constexpr PixelFormat kFormats[] = {Gdiplus::PixelFormat24bppRGB, Gdiplus::PixelFormat32bppRGB,
                                    Gdiplus::PixelFormat32bppARGB};

// Bytes that differ from pixel to pixel and row to row, every alpha value among them; the
// fourth byte of a 32bppRGB pixel too, which the file must not take for alpha.
PixelBuffer MakeImage(std::int32_t width, std::int32_t height, PixelFormat format) {
  PixelBuffer image;
  EXPECT_EQ(PixelBuffer::Allocate(width, height, format, PixelBuffer::Fill::Zeroed, image),
            Status::Ok);
  const std::int32_t bytes = width * (Gdiplus::GetPixelFormatSize(format) / 8);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t i = 0; i < bytes; ++i) {
      image.Row(y)[i] = static_cast<std::uint8_t>(
          (static_cast<std::uint32_t>(i * 2654435761u ^ y * 40503u) >> 13) + i / 4);
    }
  }
  return image;
}

// The pixel as the file must hold it: R, G, B, A, opaque for formats without alpha.
std::uint32_t ExpectedRgba(const PixelBuffer& image, std::int32_t x, std::int32_t y) {
  const std::int32_t step = Gdiplus::GetPixelFormatSize(image.Format()) / 8;
  const std::uint8_t* p = image.Row(y) + x * step;
  const std::uint32_t alpha = image.Format() == Gdiplus::PixelFormat32bppARGB ? p[3] : 0xFF;
  return std::uint32_t{p[2]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[0]} << 8 | alpha;
}

std::vector<std::uint8_t> Encode(const PixelBuffer& image,
                                 Gdiplus::PngEncoderOptions options = {}) {
  std::vector<std::uint8_t> png;
  std::string reason;
  EXPECT_EQ(Gdiplus::EncodeRgbaPng(image, options, png, reason), Status::Ok) << reason;
  return png;
}

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

struct PngLayout {
  int idatChunks = 0;
  std::vector<std::uint8_t> filteredRows;  // the inflated image data
};

// Walks the file as a strict reader would: signature, IHDR of 8-bit RGBA, every CRC, IDAT
// chunks in one run, IEND last; then inflates the joined IDAT data, which checks the zlib
// header and the Adler-32, and wants no byte after the stream's end.
PngLayout CheckStructure(const std::vector<std::uint8_t>& png, std::int32_t width,
                         std::int32_t height) {
  PngLayout layout;
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(png.size() > 8 && std::memcmp(png.data(), kSignature, 8) == 0);
  std::vector<std::uint8_t> stream;
  std::vector<std::string> types;
  for (std::size_t at = 8; at < png.size();) {
    if (png.size() - at < 12) {
      ADD_FAILURE() << "chunk cut short at " << at;
      return layout;
    }
    const std::uint32_t length = BigEndian32(&png[at]);
    if (length > png.size() - at - 12) {
      ADD_FAILURE() << "chunk longer than the file at " << at;
      return layout;
    }
    const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    const std::uint8_t* data = &png[at + 8];
    const auto crc =
        static_cast<std::uint32_t>(crc32(crc32(0, Z_NULL, 0), &png[at + 4], length + 4));
    EXPECT_EQ(BigEndian32(data + length), crc) << type << " chunk at " << at;
    if (type == "IHDR") {
      EXPECT_EQ(length, 13u);
      EXPECT_EQ(BigEndian32(data), static_cast<std::uint32_t>(width));
      EXPECT_EQ(BigEndian32(data + 4), static_cast<std::uint32_t>(height));
      EXPECT_EQ(std::vector<std::uint8_t>(data + 8, data + 13),
                (std::vector<std::uint8_t>{8, 6, 0, 0, 0}));
    }
    if (type == "IDAT") {
      ++layout.idatChunks;
      stream.insert(stream.end(), data, data + length);
    }
    if (types.empty() || types.back() != type) types.push_back(type);
    at += 12 + length;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

  const std::size_t rowBytes = 1 + 4 * static_cast<std::size_t>(width);
  layout.filteredRows.resize(rowBytes * static_cast<std::size_t>(height) +
                             1);  // room for one byte too many
  z_stream inflater{};
  EXPECT_EQ(inflateInit(&inflater), Z_OK);
  inflater.next_in = stream.data();
  inflater.avail_in = static_cast<uInt>(stream.size());
  inflater.next_out = layout.filteredRows.data();
  inflater.avail_out = static_cast<uInt>(layout.filteredRows.size());
  EXPECT_EQ(inflate(&inflater, Z_FINISH), Z_STREAM_END) << (inflater.msg ? inflater.msg : "");
  EXPECT_EQ(inflater.avail_in, 0u) << "bytes after the deflate stream";
  layout.filteredRows.resize(layout.filteredRows.size() - inflater.avail_out);
  EXPECT_EQ(layout.filteredRows.size(), rowBytes * static_cast<std::size_t>(height));
  inflateEnd(&inflater);
  for (std::size_t at = 0; at < layout.filteredRows.size(); at += rowBytes) {
    EXPECT_LE(layout.filteredRows[at], 4) << "filter type of row " << at / rowBytes;
  }
  return layout;
}

// Reads the file with the toolkit's reader (libpng underneath) and compares every pixel.
void ExpectToolkitReadsTheImage(const std::vector<std::uint8_t>& png, const PixelBuffer& image) {
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(png.data(), static_cast<int>(png.size()), "png"));
  ASSERT_EQ(decoded.width(), image.Width());
  ASSERT_EQ(decoded.height(), image.Height());
  decoded = decoded.convertToFormat(QImage::Format_RGBA8888);  // straight alpha, bytes R, G, B, A
  int wrong = 0;
  for (std::int32_t y = 0; y < image.Height() && wrong < 5; ++y) {
    const std::uint8_t* row = decoded.constScanLine(y);
    for (std::int32_t x = 0; x < image.Width() && wrong < 5; ++x) {
      const std::uint32_t read = BigEndian32(row + 4 * x);
      if (read != ExpectedRgba(image, x, y)) {
        ++wrong;
        ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << read << " for "
                      << ExpectedRgba(image, x, y);
      }
    }
  }
}

TEST(PngEncoder, IndependentReadersGetEveryPixelBack) {
  struct Size {
    std::int32_t width, height;
  } const sizes[] = {
      {1, 1},      {1, 300}, {300, 1}, {37, 23}, {64, 3000},  // about three bands
      {1, 70000},   // two bands of narrow rows, each its window primed from many rows
      {1000, 301},  // five bands, the last one short
  };
  for (const PixelFormat format : kFormats) {
    for (const Size size : sizes) {
      SCOPED_TRACE(testing::Message()
                   << size.width << " x " << size.height << ", format " << std::hex << format);
      const PixelBuffer image = MakeImage(size.width, size.height, format);
      const std::vector<std::uint8_t> png = Encode(image);
      CheckStructure(png, size.width, size.height);
      ExpectToolkitReadsTheImage(png, image);
    }
  }
}

TEST(PngEncoder, LibspngReadsEveryPixelBackWithItsChecksumsOn) {
  const PixelBuffer image = MakeImage(513, 700, Gdiplus::PixelFormat32bppARGB);
  const std::vector<std::uint8_t> png = Encode(image);
  ASSERT_GT(CheckStructure(png, image.Width(), image.Height()).idatChunks, 1);

  spng_ctx* context = spng_ctx_new(0);
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(spng_set_crc_action(context, SPNG_CRC_ERROR, SPNG_CRC_ERROR), 0);
  ASSERT_EQ(spng_set_png_buffer(context, png.data(), png.size()), 0);
  std::size_t size = 0;
  ASSERT_EQ(spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size), 0);
  std::vector<std::uint8_t> rgba(size);
  // Decoding to the end reads IEND and checks the stream's Adler-32 as well.
  ASSERT_EQ(spng_decode_image(context, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS),
            0);
  spng_ctx_free(context);
  ASSERT_EQ(size, 4u * 513 * 700);
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    for (std::int32_t x = 0; x < image.Width(); ++x) {
      ASSERT_EQ(BigEndian32(&rgba[4 * (static_cast<std::size_t>(y) * 513 + x)]),
                ExpectedRgba(image, x, y))
          << "at " << x << ", " << y;
    }
  }
}

TEST(PngEncoder, AnyBandsGiveTheSameRowsAndAnyThreadsTheSameBytes) {
  const PixelBuffer image = MakeImage(101, 67, Gdiplus::PixelFormat32bppARGB);
  const PngLayout oneStream =
      CheckStructure(Encode(image, {.threads = 1, .rowsPerBand = 67}), 101, 67);
  EXPECT_EQ(oneStream.idatChunks, 1);
  for (const std::int32_t rows : {1, 2, 10, 66}) {
    SCOPED_TRACE(testing::Message() << rows << " rows a band");
    const std::vector<std::uint8_t> banded = Encode(image, {.threads = 4, .rowsPerBand = rows});
    const PngLayout layout = CheckStructure(banded, 101, 67);
    EXPECT_EQ(layout.idatChunks, (67 + rows - 1) / rows);
    // The filters see whole rows wherever a band starts, so the inflated data is the same.
    EXPECT_EQ(layout.filteredRows, oneStream.filteredRows);
    ExpectToolkitReadsTheImage(banded, image);
    EXPECT_EQ(Encode(image, {.threads = 1, .rowsPerBand = rows}), banded);
  }
  // The default bands, on an image that has several.
  const PixelBuffer tall = MakeImage(200, 1500, Gdiplus::PixelFormat24bppRGB);
  EXPECT_EQ(Encode(tall, {.threads = 1}), Encode(tall, {.threads = 7}));
}

TEST(PngEncoder, ReportsEachBandsRowsUpToTheHeightAndTheSameBytes) {
  const PixelBuffer image = MakeImage(31, 67, Gdiplus::PixelFormat32bppARGB);
  std::mutex mutex;
  std::vector<std::uint64_t> done;
  const Gdiplus::EncodeProgress progress = [&](std::uint64_t rows, std::uint64_t total) {
    const std::lock_guard lock(mutex);
    EXPECT_EQ(total, 67u);
    done.push_back(rows);
  };
  std::vector<std::uint8_t> png;
  std::string reason;
  ASSERT_EQ(Gdiplus::EncodeRgbaPng(image, {.threads = 4, .rowsPerBand = 10}, png, reason, progress),
            Status::Ok);
  EXPECT_EQ(png, Encode(image, {.threads = 1, .rowsPerBand = 10}));
  // Bands finish in any order, each adding its rows once: the counts are running sums whose
  // steps are the bands' heights, six of 10 rows and the last of 7, ending at the height.
  std::sort(done.begin(), done.end());
  std::vector<std::uint64_t> steps(done.size());
  std::adjacent_difference(done.begin(), done.end(), steps.begin());
  std::sort(steps.begin(), steps.end());
  EXPECT_EQ(steps, (std::vector<std::uint64_t>{7, 10, 10, 10, 10, 10, 10}));
  EXPECT_EQ(done.back(), 67u);

  done.clear();
  EXPECT_NE(Gdiplus::EncodeRgbaPng(PixelBuffer(), {}, png, reason, progress), Status::Ok);
  EXPECT_TRUE(done.empty());
}

TEST(PngEncoder, RefusesSizesThatReadersOrTheLayerRefuseInOneLine) {
  struct Case {
    std::int64_t width, height;
    Status status;
  } const cases[] = {
      {1'000'000, 134, Status::Ok},  // widest a reader opens, within the pixel limit
      {134, 1'000'000, Status::Ok},
      {1'000'001, 1, Status::ValueOverflow},
      {1, 1'000'001, Status::ValueOverflow},
      {std::int64_t{1} << 31, 1, Status::ValueOverflow},
      {16384, 8192, Status::Ok},                // exactly kMaxImagePixels
      {1'000'000, 135, Status::ValueOverflow},  // past kMaxImagePixels
      {0, 5, Status::InvalidParameter},
      {5, -1, Status::InvalidParameter},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
    std::string reason;
    EXPECT_EQ(Gdiplus::CheckPngEncodable(row.width, row.height, reason), row.status);
    EXPECT_EQ(reason.empty(), row.status == Status::Ok) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos);
  }
  // Images of those sides exist, within the pixel limit; nothing of them is read.
  for (const auto& [width, height] : {std::pair{1'000'001, 1}, std::pair{1, 1'000'001}}) {
    PixelBuffer image;
    ASSERT_EQ(PixelBuffer::Allocate(width, height, Gdiplus::PixelFormat32bppARGB,
                                    PixelBuffer::Fill::Uninitialised, image),
              Status::Ok);
    std::vector<std::uint8_t> png = {1, 2, 3};
    std::string reason;
    EXPECT_EQ(Gdiplus::EncodeRgbaPng(image, {}, png, reason), Status::ValueOverflow);
    EXPECT_TRUE(png.empty());
    EXPECT_NE(reason.find("1000001"), std::string::npos) << reason;
  }
}

TEST(PngEncoder, TheWidestImageReadersOpenIsWritten) {
  const PixelBuffer image = MakeImage(1'000'000, 2, Gdiplus::PixelFormat24bppRGB);
  const std::vector<std::uint8_t> png = Encode(image);
  CheckStructure(png, 1'000'000, 2);
  ExpectToolkitReadsTheImage(png, image);
}

// A band's deflate window is primed with the rows before it, as far back as the window
// reaches. Rows 4096 pixels wide whose bytes come again two rows later, moved 100 pixels
// along, are found only by a full window (a row and a half back): in bands of two rows the
// image compresses as well as in one stream, but for a few bytes of framing per band.
TEST(PngEncoder, EachBandStartsWithAFullWindowOfTheRowsBeforeIt) {
  constexpr std::int32_t kWidth = 4096;
  constexpr std::int32_t kHeight = 8;
  const auto noise = [](std::uint32_t i) {
    i *= 2654435761u;
    i ^= i >> 15;
    i *= 2246822519u;
    return static_cast<std::uint8_t>(i >> 24);
  };
  PixelBuffer image;
  ASSERT_EQ(PixelBuffer::Allocate(kWidth, kHeight, Gdiplus::PixelFormat32bppARGB,
                                  PixelBuffer::Fill::Zeroed, image),
            Status::Ok);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t i = 0; i < 4 * kWidth; ++i) {
      const auto along = static_cast<std::uint32_t>(i + 4 * 100 * (y / 2));
      image.Row(y)[i] = noise(along + (y % 2 == 0 ? 0 : 0x80000000u));
    }
  }
  const std::size_t oneStream = Encode(image, {.threads = 1, .rowsPerBand = kHeight}).size();
  const std::size_t banded = Encode(image, {.threads = 1, .rowsPerBand = 2}).size();
  EXPECT_LT(banded, oneStream + 3 * 100) << "one stream: " << oneStream;
}

// The tool's output bytes are part of what it promises: a change to the filters' choice, the
// deflate settings or the window a band starts with changes them, and with them the size.
// The sample photo, as one stream and in bands of 40 rows (each primed with the rows before
// it), comes out as it always has; change these figures only with a change meant to change
// the output.
TEST(PngEncoder, TheSamplePhotoComesOutAsItAlwaysHas) {
  std::ifstream in(BLUR_SAMPLE_IMAGE, std::ios::binary);
  ASSERT_TRUE(in) << BLUR_SAMPLE_IMAGE;
  const std::vector<std::uint8_t> bmp{std::istreambuf_iterator<char>(in), {}};
  const codec_test::Decoded photo = codec_test::Decode(bmp);
  ASSERT_EQ(photo.status, Status::Ok) << photo.reason;

  const struct {
    std::int32_t rowsPerBand;
    std::size_t size;
    std::uint32_t crc;
  } cases[] = {{0, 52168, 0xC91684C9}, {40, 52177, 0x2D7A9817}};
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.rowsPerBand << " rows a band");
    const std::vector<std::uint8_t> png =
        Encode(photo.image, {.threads = 2, .rowsPerBand = row.rowsPerBand});
    EXPECT_EQ(png.size(), row.size);
    EXPECT_EQ(crc32(0, png.data(), static_cast<uInt>(png.size())), row.crc);
  }
}

}  // namespace
