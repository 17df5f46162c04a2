// WebP files whose container lies about its sizes, whose canvas is past the limit, whose
// frames are empty, outside their canvas or cut short: each refused with one line.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>

#include "tests/reliability/hostile_files.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/webp_builder.h"

namespace reliability {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::Picture;

// Built when its row runs, not for every row of the table.
HostileFile WebpFile(std::string name, std::function<Bytes()> build,
                     Expected expected = Expected::Refused) {
  return {std::move(name),
          [build = std::move(build)](const std::filesystem::path& path) {
            test_files::WriteFile(path, build());
          },
          expected};
}

Picture Checker(std::int32_t width, std::int32_t height) {
  Picture picture = Picture::Filled(width, height, 0xFF204080);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = (y & 1); x < width; x += 2) picture.Set(x, y, 0x80FFC000);
  }
  return picture;
}

Bytes Lossy() { return test_support::BuildWebp(Checker(64, 48)); }

// Two frames on a 64 x 48 canvas; ANMF headers follow the chunk's 8 bytes: x / 2, y / 2,
// width - 1, height - 1, each 24 bits.
Bytes Animation() {
  return test_support::BuildAnimatedWebp(64, 48,
                                         {{Checker(32, 24), 0, 0}, {Checker(64, 48), 0, 0}});
}

std::size_t FirstChunk(const Bytes& file, std::string_view type) {
  const auto at = std::search(file.begin(), file.end(), type.begin(), type.end());
  return static_cast<std::size_t>(at - file.begin());
}

void Set24(Bytes& file, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 3; ++i) file.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<HostileFile> HostileWebpFiles() {
  return {
      WebpFile("lossy WebP cut in half",
               [] {
                 Bytes file = Lossy();
                 file.resize(file.size() / 2);
                 return file;
               }),
      WebpFile("WebP whose RIFF size claims 1 MB more than there is",
               [] {
                 Bytes file = Lossy();
                 test_support::SetLittleEndian32(file, 4,
                                                 static_cast<std::uint32_t>(file.size() + 1000000));
                 return file;
               }),
      WebpFile("WebP whose RIFF size ends inside its image chunk",
               [] {
                 Bytes file = Lossy();
                 test_support::SetLittleEndian32(file, 4,
                                                 static_cast<std::uint32_t>(file.size() / 2));
                 return file;
               }),
      WebpFile("WebP animation on a canvas of 16777216 x 16777216 pixels",
               [] {
                 Bytes file = Animation();
                 const std::size_t vp8x = FirstChunk(file, "VP8X");
                 Set24(file, vp8x + 12, 0xFFFFFF);
                 Set24(file, vp8x + 15, 0xFFFFFF);
                 return file;
               }),
      WebpFile("lossy WebP key frame of 0 x 0 pixels",
               [] {
                 Bytes file = Lossy();
                 std::fill(file.begin() + 26, file.begin() + 30, 0);
                 return file;
               }),
      WebpFile("WebP animation whose first frame lies past its canvas",
               [] {
                 Bytes file = Animation();
                 Set24(file, FirstChunk(file, "ANMF") + 8, 20);  // x = 40, 32 wide, in 64
                 return file;
               }),
      // The demuxer takes a frame's size from its bitstream, whatever the frame header says.
      WebpFile(
          "WebP animation whose first frame header claims 16384 x 16384 pixels",
          [] {
            Bytes file = Animation();
            const std::size_t anmf = FirstChunk(file, "ANMF");
            Set24(file, anmf + 14, 16383);
            Set24(file, anmf + 17, 16383);
            return file;
          },
          Expected::RefusedOrDecoded),
      WebpFile("WebP animation cut inside its first frame",
               [] {
                 Bytes file = Animation();
                 file.resize(FirstChunk(file, "ANMF") + 40);
                 return file;
               }),
  };
}

}  // namespace reliability
