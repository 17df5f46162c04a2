#include "app/rtl/sysutils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(ExpandFileName, MakesNamesAbsoluteAndFoldsDotSegments) {
  const std::string cwd = fs::current_path().string();
  struct Case {
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {"PenguinsB.bmp", cwd + "/PenguinsB.bmp"},
      {"./a/../b/./c.bmp", cwd + "/b/c.bmp"},
      {"/x/../y//z.bmp", "/y/z.bmp"},
      {"/../../z.bmp", "/z.bmp"},
      {"/already/absolute.bmp", "/already/absolute.bmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vcl::ExpandFileName(c.name), c.expected) << c.name;
  }
}

// ".." after a link folds away the link's name, not its target's folder: the name is
// expanded as written, never resolved against the file system.
TEST(ExpandFileName, LeavesSymbolicLinksAsWritten) {
  test_files::TemporaryFolder folder;
  fs::create_directories(folder / "deep" / "target");
  fs::create_directory_symlink(folder / "deep" / "target", folder / "link");
  EXPECT_EQ(vcl::ExpandFileName((folder / "link" / ".." / "x.bmp").string()),
            (folder / "x.bmp").string());
  EXPECT_EQ(vcl::ExpandFileName((folder / "link" / "x.bmp").string()),
            (folder / "link" / "x.bmp").string());
}

}  // namespace
