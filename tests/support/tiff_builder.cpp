/*
 * Turns a picture of 32-bit pixels into the bytes of a TIFF file, and overwrites single tag values
 * in such bytes afterwards. BuildTiff gives libtiff a memory file; Write lays the pixels out as
 * sample bytes, sets the tags, then writes strips, planes or tiles; once libtiff has closed, the
 * result is read back through a second descriptor. Format tags go in before pixel data, because
 * libtiff picks its encoder and sizes its buffers from them. SetTiffTag works without libtiff,
 * walking the first directory by hand, so it can store values the library would refuse.
 */
#include "tests/support/tiff_builder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include <tiffio.h>

namespace test_support {
namespace {

// What a layout implies by itself. `samples` counts the extra channel too (GreyAlpha 2, Rgba 4);
// TiffOptions can override `samples` and `photometric`, but not `extra`.
struct Channels {
  int samples;
  std::uint16_t photometric;
  int extra;  // EXTRASAMPLE_*, or -1 for none
};

Channels ChannelsOf(TiffLayout layout) {
  switch (layout) {
    case TiffLayout::Grey:
      return {1, PHOTOMETRIC_MINISBLACK, -1};
    case TiffLayout::GreyWhiteZero:
      return {1, PHOTOMETRIC_MINISWHITE, -1};
    case TiffLayout::GreyAlpha:
      return {2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA};
    case TiffLayout::Rgb:
      return {3, PHOTOMETRIC_RGB, -1};
    case TiffLayout::Rgba:
      return {4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA};
    case TiffLayout::RgbaPremultiplied:
      return {4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA};
    case TiffLayout::RgbaUnspecified:
      return {4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNSPECIFIED};
    case TiffLayout::Palette:
      return {1, PHOTOMETRIC_PALETTE, -1};
  }
  // Reached only by a value that is none of the enumerators, since every case returns.
  throw std::invalid_argument("unknown layout");
}

// The picture's samples in the layout, one pixel after another, and the palette it needs.
std::vector<std::uint8_t> Samples(const Picture& picture, TiffLayout layout, int samples,
                                  std::vector<std::uint32_t>& palette) {
  std::vector<std::uint8_t> bytes;
  // Palette position by colour, so a repeated colour reuses its entry; positions follow first
  // appearance.
  std::map<std::uint32_t, std::uint8_t> index;
  for (const std::uint32_t pixel : picture.pixels) {
    const auto a = static_cast<std::uint8_t>(pixel >> 24),
               r = static_cast<std::uint8_t>(pixel >> 16),
               g = static_cast<std::uint8_t>(pixel >> 8), b = static_cast<std::uint8_t>(pixel);
    switch (layout) {
      case TiffLayout::Grey:
        bytes.push_back(g);
        break;
      case TiffLayout::GreyWhiteZero:
        bytes.push_back(static_cast<std::uint8_t>(255 - g));
        break;
      case TiffLayout::GreyAlpha:
        bytes.insert(bytes.end(), {g, a});
        break;
      case TiffLayout::Rgb:
        bytes.insert(bytes.end(), {r, g, b});
        break;
      case TiffLayout::RgbaPremultiplied:
        // Adding 127 rounds to nearest: r = 201 with a = 128 gives 25855 / 255 = 101, where plain
        // division would give 100.
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>((r * a + 127) / 255),
                                   static_cast<std::uint8_t>((g * a + 127) / 255),
                                   static_cast<std::uint8_t>((b * a + 127) / 255), a});
        break;
      case TiffLayout::Rgba:
      case TiffLayout::RgbaUnspecified:
        bytes.insert(bytes.end(), {r, g, b, a});
        break;
      case TiffLayout::Palette: {
        // Alpha is dropped, so 0x80FF0000 and 0xFFFF0000 share one entry.
        const std::uint32_t colour = pixel & 0xFFFFFF;
        // For a 257th colour the cast wraps 256 to 0, but the check below throws before that index
        // is used.
        auto [at, added] = index.emplace(colour, static_cast<std::uint8_t>(palette.size()));
        if (added) {
          if (palette.size() == 256) throw std::invalid_argument("more than 256 colours");
          palette.push_back(colour);
        }
        bytes.push_back(at->second);
        break;
      }
    }
  }
  // Forms to refuse take as many samples as they claim, from the same bytes.
  bytes.resize(picture.pixels.size() * static_cast<std::size_t>(samples), 0x5A);
  return bytes;
}

bool Write(TIFF* tiff, const Picture& picture, const TiffOptions& options) {
  const Channels channels = ChannelsOf(options.layout);
  const int samples = options.samplesPerPixel != 0 ? options.samplesPerPixel : channels.samples;
  const auto width = static_cast<std::uint32_t>(picture.width);
  const auto height = static_cast<std::uint32_t>(picture.height);
  std::vector<std::uint32_t> palette;
  // The result is padded or cut to pixels x samples. Two Rgb pixels with samplesPerPixel 5 give 6
  // picture bytes, then four of 0x5A at the very end, not inside each pixel.
  std::vector<std::uint8_t> bytes = Samples(picture, options.layout, samples, palette);
  // Whole bytes per sample: 2 at 16 bits, and 1 below 8 bits, where the samples are packed further
  // down.
  const int sampleBytes = options.bitsPerSample / 8 > 0 ? options.bitsPerSample / 8 : 1;
  // Wider samples are not converted: at 16 bits the picture's bytes fill the first half and 0x33
  // the rest.
  bytes.resize(bytes.size() * static_cast<std::size_t>(sampleBytes), 0x33);
  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) &&
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, options.bitsPerSample) &&
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples) &&
            TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, options.sampleFormat) &&
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                         options.photometric != 0 ? options.photometric : channels.photometric) &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                         options.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG) &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, options.compression);
  // The predictor tag belongs to the codec, so it must follow COMPRESSION. Schemes without a
  // predictor do not know the tag, hence the default of 1 is not set at all.
  if (ok && options.predictor != 1) ok = TIFFSetField(tiff, TIFFTAG_PREDICTOR, options.predictor);
  if (ok && options.orientation != 0) {
    ok = TIFFSetField(tiff, TIFFTAG_ORIENTATION, options.orientation);
  }
  // With a single sample there is no extra channel to describe, whatever the layout says.
  if (ok && channels.extra >= 0 && samples > 1) {
    const std::uint16_t extra[] = {static_cast<std::uint16_t>(channels.extra)};
    ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (ok && options.layout == TiffLayout::Palette) {
    // libtiff copies 2^bitsPerSample entries from each array, 256 at 8 bits, so BITSPERSAMPLE must
    // already be set. Entries past the palette stay black.
    std::vector<std::uint16_t> red(256), green(256), blue(256);
    for (std::size_t i = 0; i < palette.size(); ++i) {
      // Times 257 stretches 8 bits over the full 16: 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF.
      red[i] = static_cast<std::uint16_t>((palette[i] >> 16 & 0xFF) * 257);
      green[i] = static_cast<std::uint16_t>((palette[i] >> 8 & 0xFF) * 257);
      blue[i] = static_cast<std::uint16_t>((palette[i] & 0xFF) * 257);
    }
    ok = TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
  const std::size_t pixelBytes = static_cast<std::size_t>(samples * sampleBytes);
  std::size_t rowBytes = pixelBytes * width;
  if (options.bitsPerSample < 8 && samples == 1) {
    // Grey levels keep their high bits, palette indices are as they are; rows start on a byte.
    const int bits = options.bitsPerSample;
    // Rounded up to whole bytes: 5 pixels of 2 bits are 10 bits, (10 + 7) / 8 = 2 bytes.
    const std::size_t packedRow = (std::size_t{width} * bits + 7) / 8;
    std::vector<std::uint8_t> packed(packedRow * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        const int value = options.layout == TiffLayout::Palette
                              ? bytes[y * width + x]
                              : bytes[y * width + x] >> (8 - bits);
        // Shifted grey levels always fit; a palette index may not, such as a fifth colour (index
        // 4) at 2 bits.
        if (value >= 1 << bits) throw std::invalid_argument("index past the bits");
        // The leftmost pixel takes the high bits: at 2 bits x = 1 shifts by 4, x = 3 by 0, and x =
        // 4 opens the next byte. 1, 2 and 4 divide 8, so no sample straddles two bytes.
        packed[y * packedRow + x * bits / 8] |=
            static_cast<std::uint8_t>(value << (8 - bits - static_cast<int>(x * bits % 8)));
      }
    }
    // The tile loop below finds pixels by whole bytes, which packed rows do not have.
    if (options.rowsPerStrip == 0) throw std::invalid_argument("packed samples in strips only");
    bytes = packed;
    rowBytes = packedRow;
  }
  if (!ok) return false;
  if (options.separatePlanes) {
    // Each plane the bytes of its own sample, rows of one byte a pixel.
    ok = TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    // One strip holds all rows of a plane, so the strip number is the plane number. In 8-bit RGB,
    // plane 1 takes bytes 1, 4, 7 and so on.
    for (int plane = 0; ok && plane < samples; ++plane) {
      std::vector<std::uint8_t> strip;
      for (std::size_t i = static_cast<std::size_t>(plane); i < bytes.size(); i += pixelBytes)
        strip.push_back(bytes[i]);
      ok = TIFFWriteEncodedStrip(tiff, static_cast<std::uint32_t>(plane), strip.data(),
                                 static_cast<tmsize_t>(strip.size())) >= 0;
    }
  } else if (options.rowsPerStrip != 0) {
    ok = TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, options.rowsPerStrip);
    // Rows go in order from 0, as compressed strips need. The last strip may be short: 8 rows in
    // strips of 3 make 3, 3 and 2.
    for (std::uint32_t y = 0; ok && y < height; ++y) {
      std::vector<std::uint8_t> row(
          bytes.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
          bytes.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
      ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
  } else {
    // When writing, libtiff refuses tile sides that are not multiples of 16.
    const std::uint32_t size = options.tileSize;
    ok =
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, size) && TIFFSetField(tiff, TIFFTAG_TILELENGTH, size);
    std::vector<std::uint8_t> tile(pixelBytes * size * size);
    for (std::uint32_t ty = 0; ok && ty < height; ty += size) {
      for (std::uint32_t tx = 0; ok && tx < width; tx += size) {
        // Tiles are written at full size even past the picture's edge. Clearing first keeps the
        // previous tile's pixels out of that margin: at width 20 the second tile has 4 picture
        // columns and 12 of zeros.
        std::fill(tile.begin(), tile.end(), 0);
        for (std::uint32_t y = ty; y < std::min(height, ty + size); ++y) {
          for (std::uint32_t x = tx; x < std::min(width, tx + size); ++x) {
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(y * rowBytes + x * pixelBytes),
                        pixelBytes,
                        tile.begin() +
                            static_cast<std::ptrdiff_t>(((y - ty) * size + (x - tx)) * pixelBytes));
          }
        }
        ok = TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0) >= 0;
      }
    }
  }
  // TIFFClose returns nothing, so writing the directory here is what lets a failure be reported.
  return ok && TIFFWriteDirectory(tiff);
}

}  // namespace

std::vector<std::uint8_t> BuildTiff(const Picture& picture, const TiffOptions& options) {
  if (picture.width < 1 || picture.height < 1) throw std::invalid_argument("empty picture");
  // This setting is process-wide and is not restored; libtiff's error handler stays as it was.
  TIFFSetWarningHandler(nullptr);
  const int fd = ::memfd_create("tiff", MFD_CLOEXEC);
  if (fd < 0) throw std::invalid_argument("no memory file");
  // libtiff closes the descriptor it is given; the copy stays to read the file back.
  TIFF* tiff = TIFFFdOpen(::dup(fd), "tiff", options.bigTiff ? "w8" : "w");
  const bool ok = tiff != nullptr && Write(tiff, picture, options);
  if (tiff != nullptr) TIFFClose(tiff);
  // Must come after TIFFClose, which flushes what is pending. The two descriptors share one file
  // offset, so the read below names offset 0 itself.
  std::vector<std::uint8_t> file(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
  const bool read = ::pread(fd, file.data(), file.size(), 0) == static_cast<ssize_t>(file.size());
  ::close(fd);
  if (!ok || !read) throw std::invalid_argument("libtiff cannot write this form");
  return file;
}

void SetTiffTag(std::vector<std::uint8_t>& file, std::uint16_t tag, std::uint32_t value) {
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(file.at(at) | file.at(at + 1) << 8);
  };
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16);
  };
  // BigTIFF has 43 in place of 42 and a different directory layout, so it is refused here.
  if (file.size() < 8 || file[0] != 'I' || file[2] != 42)
    throw std::invalid_argument("not a classic little-endian TIFF");
  const std::size_t directory = u32(4);
  const std::uint16_t entries = u16(directory);
  for (std::uint16_t i = 0; i < entries; ++i) {
    // Entries are 12 bytes each after the 2-byte count: with the directory at 8, entry 2 starts at
    // 8 + 2 + 24 = 34.
    const std::size_t entry = directory + 2 + 12 * std::size_t{i};
    if (u16(entry) != tag) continue;
    const std::uint16_t type = u16(entry + 2);
    const std::uint32_t count = u32(entry + 4);
    // Decides where the value lies: two SHORTs take 4 bytes and sit in the entry, three take 6 and
    // lie elsewhere.
    const std::size_t size = type == TIFF_SHORT ? 2 : type == TIFF_BYTE ? 1 : 4;
    // A value that does not fit in the entry lies where the entry points.
    const std::size_t at = size * count > 4 ? u32(entry + 8) : entry + 8;
    // Low byte first, cut to the type's size: 0x12345678 into a SHORT stores 0x78, 0x56. Type,
    // count and later values stay as they are.
    for (std::size_t b = 0; b < size; ++b)
      file.at(at + b) = static_cast<std::uint8_t>(value >> (8 * b));
    return;
  }
  throw std::invalid_argument("no such tag");
}

}  // namespace test_support
