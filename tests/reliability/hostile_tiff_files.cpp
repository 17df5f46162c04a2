// TIFF files that claim an image past the limit, tiles far larger than the image, strips and
// tiles that lie past the end of the file, directories that point back at themselves, or
// stop short: each refused with one line, libtiff's own messages never printed.

#include <cstdint>
#include <functional>

#include <tiffio.h>

#include "tests/reliability/hostile_files.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tiff_builder.h"

namespace reliability {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::Picture;
using test_support::TiffOptions;

// Built when its row runs, not for every row of the table.
HostileFile TiffFile(std::string name, std::function<Bytes()> build,
                     Expected expected = Expected::Refused) {
  return {std::move(name),
          [build = std::move(build)](const std::filesystem::path& path) {
            test_files::WriteFile(path, build());
          },
          expected};
}

Bytes Tiff(const TiffOptions& options) {
  Picture picture = Picture::Filled(48, 32, 0xFF336699);
  for (std::int32_t x = 0; x < 48; x += 3) picture.Set(x, x % 32, 0x80FFFFFF);
  return test_support::BuildTiff(picture, options);
}

Bytes Strips() { return Tiff({.compression = COMPRESSION_ADOBE_DEFLATE, .rowsPerStrip = 8}); }
Bytes Tiles() { return Tiff({.compression = COMPRESSION_LZW, .rowsPerStrip = 0}); }

// The first directory's offset in the header, and the four bytes after its last entry that
// give the next directory's.
std::uint32_t FirstDirectory(const Bytes& file) {
  return static_cast<std::uint32_t>(file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24);
}

void SetNextDirectory(Bytes& file, std::uint32_t next) {
  const std::uint32_t directory = FirstDirectory(file);
  const std::size_t entries = file[directory] | file[directory + 1] << 8;
  const std::size_t at = directory + 2 + 12 * entries;
  for (int i = 0; i < 4; ++i) file.at(at + i) = static_cast<std::uint8_t>(next >> (8 * i));
}

}  // namespace

std::vector<HostileFile> HostileTiffFiles() {
  return {
      TiffFile("TIFF of 65535 x 65535 pixels in one strip",
               [] {
                 Bytes file = Tiff({.rowsPerStrip = 32});
                 test_support::SetTiffTag(file, TIFFTAG_IMAGEWIDTH, 65535);
                 test_support::SetTiffTag(file, TIFFTAG_IMAGELENGTH, 65535);
                 test_support::SetTiffTag(file, TIFFTAG_ROWSPERSTRIP, 65535);
                 return file;
               }),
      TiffFile("TIFF tiles of 65520 x 65520 pixels for a 48 x 32 image",
               [] {
                 Bytes file = Tiles();
                 test_support::SetTiffTag(file, TIFFTAG_TILEWIDTH, 65520);
                 test_support::SetTiffTag(file, TIFFTAG_TILELENGTH, 65520);
                 return file;
               }),
      TiffFile("TIFF strip offset past the end of the file",
               [] {
                 Bytes file = Strips();
                 test_support::SetTiffTag(file, TIFFTAG_STRIPOFFSETS, 0x7FFFFFF0);
                 return file;
               }),
      TiffFile("TIFF tile offset past the end of the file",
               [] {
                 Bytes file = Tiles();
                 test_support::SetTiffTag(file, TIFFTAG_TILEOFFSETS, 0x7FFFFFF0);
                 return file;
               }),
      TiffFile(
          "TIFF strip byte count of 2 GB",
          [] {
            Bytes file = Strips();
            test_support::SetTiffTag(file, TIFFTAG_STRIPBYTECOUNTS, 0x7FFFFFF0);
            return file;
          },
          Expected::RefusedOrDecoded),
      // Only the first directory is read; the chain after it is never followed.
      TiffFile(
          "TIFF whose first directory names itself as the next",
          [] {
            Bytes file = Strips();
            SetNextDirectory(file, FirstDirectory(file));
            return file;
          },
          Expected::RefusedOrDecoded),
      TiffFile("TIFF whose header points at the header as its first directory",
               [] {
                 Bytes file = Strips();
                 std::fill(file.begin() + 4, file.begin() + 8, 0);
                 file[4] = 2;
                 return file;
               }),
      TiffFile("TIFF cut in half",
               [] {
                 Bytes file = Strips();
                 file.resize(file.size() / 2);
                 return file;
               }),
      TiffFile("TIFF of 16-bit samples", [] { return Tiff({.bitsPerSample = 16}); }),
  };
}

}  // namespace reliability
