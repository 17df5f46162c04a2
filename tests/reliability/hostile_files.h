#pragma once
// Files that anyone could leave in the program's folder under the name it reads: broken,
// absurd or not files at all. One table, run through the command-line tool and through the
// window's action.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace reliability {

enum class Expected {
  Refused,  // must fail with an error
  // RLE data may end early or run past the image: a decoder may reject it or decode what
  // it can, as long as every pixel it hands out is defined.
  RefusedOrDecoded,
  // Must decode, to a picture of one colour (`colour`), which blurs to itself.
  Decoded,
};

struct HostileFile {
  std::string name;
  // Creates the entry at `path` (a file, a folder or a link).
  std::function<void(const std::filesystem::path& path)> place;
  Expected expected = Expected::Refused;
  // Only refused while file permissions apply to the reader (see file_access.h).
  bool needsPermissions = false;
  // Decoded: every pixel's colour, 0xAARRGGBB.
  std::uint32_t colour = 0;
};

std::vector<HostileFile> HostileFiles();
std::vector<HostileFile> HostileBmpFiles();
std::vector<HostileFile> HostileGifFiles();
std::vector<HostileFile> HostileJpegFiles();
std::vector<HostileFile> HostilePngFiles();
std::vector<HostileFile> HostileTiffFiles();
std::vector<HostileFile> HostileWebpFiles();

// How a failing row names itself in a test's output.
inline void PrintTo(const HostileFile& file, std::ostream* out) { *out << file.name; }

// A small valid 24-bit BMP, for the picture that must survive a refused file.
std::vector<std::uint8_t> GoodBmp();

// gtest's names allow only letters, digits and underscores.
std::string TestName(const std::string& name);

}  // namespace reliability
