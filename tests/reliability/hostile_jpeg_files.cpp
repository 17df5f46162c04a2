// JPEG files that cost far more than the image they decode to, or claim an image past the
// limit, or stop short: each refused before the work, or decoded with every pixel defined.

#include "tests/reliability/hostile_files.h"

#include <functional>

#include "tests/support/jpeg_builder.h"
#include "tests/support/temporary_folder.h"

namespace reliability {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The file is built when its row runs, not for every row of the table.
HostileFile JpegFile(std::string name, std::function<Bytes()> build,
                     Expected expected = Expected::Refused) {
  return {std::move(name),
          [build = std::move(build)](const std::filesystem::path& path) {
            test_files::WriteFile(path, build());
          },
          expected};
}

// A flat 2048 x 2048 progressive file (10 scans of a few bytes each) with scan `scan`
// repeated 1000 times: 40 KB that would take a pass over 100,000 blocks each.
Bytes WithScanRepeated(int scan) {
  Bytes file = test_support::BuildJpeg(2048, 2048, {.progressive = true, .flat = true});
  test_support::RepeatScan(file, scan, 1000);
  return file;
}

}  // namespace

std::vector<HostileFile> HostileJpegFiles() {
  return {
      JpegFile("JPEG with a refinement scan repeated 1000 times",
               [] { return WithScanRepeated(9); }),
      JpegFile("JPEG with a DC scan repeated 1000 times", [] { return WithScanRepeated(0); }),
      JpegFile("JPEG frame of 65000 x 65000 pixels",
               [] {
                 Bytes file = test_support::BuildJpeg(16, 16);
                 test_support::SetJpegFrameSize(file, 65000, 65000);
                 return file;
               }),
      JpegFile(
          "progressive JPEG cut inside its scans",
          [] {
            Bytes file = test_support::BuildJpeg(256, 256, {.progressive = true});
            file.resize(file.size() / 2);
            return file;
          },
          Expected::RefusedOrDecoded),
  };
}

}  // namespace reliability
