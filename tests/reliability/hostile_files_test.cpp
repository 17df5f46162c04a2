// Every hostile file of the table through the command-line tool and through the window.

#include "tests/reliability/hostile_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "app/classlib/stdctrls.h"
#include "tests/reliability/file_access.h"
#include "tests/reliability/subprocess.h"
#include "tests/reliability/window_harness.h"
#include "tests/support/temporary_folder.h"

namespace reliability {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer reserves terabytes of address space for its shadow memory at start, so a
// cap on the address space would only stop the program from starting.
constexpr bool kAddressSpaceCanBeCapped = false;
#else
constexpr bool kAddressSpaceCanBeCapped = true;
#endif

// The decoder's limit is 2^27 pixels, 512 MiB as 32-bit ARGB, and the tool's code, libraries,
// thread stacks and allocator arenas take under 256 MiB more. A hostile file must fail
// inside that cap like any other, and without touching more than a small part of it.
constexpr std::uint64_t kToolAddressSpace = (std::uint64_t{512} + 256) << 20;
constexpr std::int64_t kToolPeakResidentKiB = 160 * 1024;

// True when a file of mode 000 at `path` cannot be opened while the guard is held; root in
// some containers keeps file access through means this test cannot take away.
bool PermissionsApply(const std::filesystem::path& path) {
  const WithoutFileAccessOverride guard;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

std::string RowName(const testing::TestParamInfo<HostileFile>& info) {
  return TestName(info.param.name);
}

class HostileFileThroughTheTool : public testing::TestWithParam<HostileFile> {
 protected:
  ProcessResult RunTool(const std::filesystem::path& output) {
    ProcessLimits limits;
    limits.withoutFileAccessOverride = GetParam().needsPermissions;
    if (kAddressSpaceCanBeCapped) limits.addressSpaceBytes = kToolAddressSpace;
    return RunProcess(BOXBLUR_PROGRAM, {input_.string(), output.string()}, limits);
  }

  test_files::TemporaryFolder folder_;
  std::filesystem::path input_ = folder_ / "PenguinsB.bmp";
};

TEST_P(HostileFileThroughTheTool, FailsWithOneLineNamingTheFileOrDecodesTheSameTwice) {
  const HostileFile& file = GetParam();
  file.place(input_);
  if (file.needsPermissions && !PermissionsApply(input_)) {
    GTEST_SKIP() << "file permissions do not apply to this process: nothing to refuse";
  }
  const std::filesystem::path output = folder_ / "blurred.bgra";
  const ProcessResult result = RunTool(output);
  SCOPED_TRACE("stderr: " + result.standardError);
  ASSERT_EQ(result.signal, 0) << "the tool was killed";
  if (kAddressSpaceCanBeCapped) {
    EXPECT_LT(result.peakResidentKiB, kToolPeakResidentKiB);
  }

  if (file.expected == Expected::Decoded) {
    ASSERT_EQ(result.exitStatus, 0);
    const std::vector<std::uint8_t> pixels = test_files::ReadFile(output);
    ASSERT_FALSE(pixels.empty());
    ASSERT_EQ(pixels.size() % 4, 0u);
    const std::uint32_t c = file.colour;
    const std::vector<std::uint8_t> bgra = {
        static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
        static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24)};
    for (std::size_t at = 0; at < pixels.size(); at += 4) {
      ASSERT_TRUE(
          std::equal(bgra.begin(), bgra.end(), pixels.begin() + static_cast<std::ptrdiff_t>(at)))
          << "pixel " << at / 4;
    }
    return;
  }
  if (file.expected == Expected::RefusedOrDecoded && result.exitStatus == 0) {
    // Decoded: every pixel must be defined, so a second run gives the very same bytes, and
    // no library may have printed its warnings.
    EXPECT_EQ(result.standardError, "");
    const std::vector<std::uint8_t> first = test_files::ReadFile(output);
    const std::filesystem::path again = folder_ / "again.bgra";
    ASSERT_EQ(RunTool(again).exitStatus, 0);
    EXPECT_EQ(test_files::ReadFile(again), first);
    return;
  }
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1);
  EXPECT_TRUE(result.standardError.ends_with("\n"));
  EXPECT_NE(result.standardError.find(input_.string()), std::string::npos);
  EXPECT_TRUE(result.standardOutput.empty());
  EXPECT_FALSE(std::filesystem::exists(output)) << "a failed run left an output file";
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFileThroughTheTool, testing::ValuesIn(HostileFiles()),
                         RowName);

class HostileFileThroughTheWindow : public testing::TestWithParam<HostileFile> {};

TEST_P(HostileFileThroughTheWindow, RaisesOneErrorAndKeepsThePicturesOrShowsTheImage) {
  const HostileFile& file = GetParam();
  WindowHarness window(GoodBmp());
  ASSERT_TRUE(window.Errors().empty());
  const Pictures before = window.Shown();
  ASSERT_FALSE(before.left.isNull());

  std::filesystem::remove(window.ImagePath());
  file.place(window.ImagePath());
  {
    std::optional<WithoutFileAccessOverride> noOverride;
    if (file.needsPermissions) {
      if (!PermissionsApply(window.ImagePath())) {
        GTEST_SKIP() << "file permissions do not apply to this process: nothing to refuse";
      }
      noOverride.emplace();
    }
    window.Form().Button1->Click();
  }

  const Pictures after = window.Shown();
  if (file.expected == Expected::Decoded) {
    EXPECT_TRUE(window.Errors().empty()) << window.Errors().front();
    EXPECT_NE(after, before);
    return;
  }
  if (file.expected == Expected::RefusedOrDecoded && window.Errors().empty()) {
    // Decoded: both pictures show the new image, whose pixels must come out the same on
    // every read of the file.
    EXPECT_EQ(after.left.size(), after.right.size());
    window.Form().Button1->Click();
    EXPECT_TRUE(window.Errors().empty());
    EXPECT_EQ(window.Shown(), after);
    return;
  }
  ASSERT_EQ(window.Errors().size(), 1u);
  EXPECT_NE(window.Errors().front().find("PenguinsB.bmp"), std::string::npos)
      << window.Errors().front();
  EXPECT_EQ(after, before) << "a refused file changed the pictures";
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFileThroughTheWindow, testing::ValuesIn(HostileFiles()),
                         RowName);

}  // namespace
}  // namespace reliability
