/*
 * Checks that a memory stream takes in a file's whole contents, turns down names it cannot load
 * with an exact message, and can be read through an adapter that keeps a position. The open
 * failures are rows of a table: a row sets up its obstacle in a fresh temporary folder, and one
 * loop loads the name it returns over contents loaded earlier. The permission case stands apart
 * because it has to give up privileges, so it runs in a forked child that reports through its exit
 * status.
 */
#include "app/rtl/memory_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <system_error>

#include "app/rtl/sysutils.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using test_files::TemporaryFolder;

const std::vector<std::uint8_t> kEarlierContents{'e', 'a', 'r', 'l', 'y'};

std::vector<std::uint8_t> Held(const vcl::TMemoryStream& stream) {
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

// The comparison is byte for byte, down to the space that ends the message. The middle part is the
// system's own text for the errno value, so the expectation follows the machine's wording.
std::string ExpectedOpenError(const fs::path& fullPath, int error) {
  return "ファイル " + fullPath.string() + " は開けません。 " +
         std::system_category().message(error) + " ";
}

TEST(MemoryStream, LoadsTheWholeFile) {
  TemporaryFolder folder;
  // 70000 is more than 65536, so a load that stopped after one 64 KiB piece would show up here.
  std::vector<std::uint8_t> contents(70000);
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<std::uint8_t>(i * 7);
  test_files::WriteFile(folder / "image.bmp", contents);

  vcl::TMemoryStream stream;
  stream.LoadFromFile((folder / "image.bmp").string());
  EXPECT_EQ(Held(stream), contents);
  EXPECT_EQ(stream.Size(), contents.size());

  // Loading into the stream that still holds 70000 bytes shows that a load replaces what was
  // there, and that an empty file is no error.
  test_files::WriteFile(folder / "empty.bmp", {});
  stream.LoadFromFile((folder / "empty.bmp").string());
  EXPECT_EQ(stream.Size(), 0u);
}

struct OpenFailure {
  const char* name;
  // Prepares the folder and returns the name to load, as the caller would write it.
  std::function<std::string(const TemporaryFolder&)> prepare;
  // What the message must name: the name made absolute and normalised.
  std::function<fs::path(const TemporaryFolder&)> reportedPath;
  // The errno value whose system text the message must carry.
  int error;
};

fs::path Named(const TemporaryFolder& folder, const char* name) { return folder / name; }

const OpenFailure kOpenFailures[] = {
    {"missing file, named with . and .. on the way",
     [](const TemporaryFolder& f) {
       // No folder "sub" is made, so the dots have to be folded as text; joining paths with /
       // leaves them in the name that reaches the load.
       return (f.Path() / "." / "sub" / ".." / "absent.bmp").string();
     },
     [](const TemporaryFolder& f) { return Named(f, "absent.bmp"); }, ENOENT},
    {"directory",
     [](const TemporaryFolder& f) {
       // Opening a directory just for reading succeeds on Linux, so a successful open alone does
       // not show that the name can be loaded.
       fs::create_directory(f / "PenguinsB.bmp");
       return (f / "PenguinsB.bmp").string();
     },
     [](const TemporaryFolder& f) { return Named(f, "PenguinsB.bmp"); }, EISDIR},
    {"dangling symbolic link",
     [](const TemporaryFolder& f) {
       // The target comes first and is never created; the message must name the link, not the file
       // it points to.
       fs::create_symlink(f / "gone.bmp", f / "link.bmp");
       return (f / "link.bmp").string();
     },
     [](const TemporaryFolder& f) { return Named(f, "link.bmp"); }, ENOENT},
    {"file used as a folder",
     [](const TemporaryFolder& f) {
       test_files::WriteFile(f / "plain", {1});
       return (f / "plain" / "image.bmp").string();
     },
     [](const TemporaryFolder& f) { return f / "plain" / "image.bmp"; }, ENOTDIR},
    // Nobody writes to this pipe: the load must refuse it instead of waiting for a writer.
    {"FIFO without a writer",
     [](const TemporaryFolder& f) {
       if (::mkfifo((f / "pipe.bmp").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
       return (f / "pipe.bmp").string();
     },
     [](const TemporaryFolder& f) { return Named(f, "pipe.bmp"); }, EINVAL},
    // Sparse, so the test costs no disk space.
    {"one byte larger than the limit",
     [](const TemporaryFolder& f) {
       test_files::WriteFile(f / "huge.bmp", {});
       // The smallest size past the limit.
       fs::resize_file(f / "huge.bmp", vcl::kMaxStreamFileSize + 1);
       return (f / "huge.bmp").string();
     },
     [](const TemporaryFolder& f) { return Named(f, "huge.bmp"); }, EFBIG},
};

TEST(MemoryStream, FailedOpenRaisesFileOpenErrorAndKeepsTheContents) {
  for (const OpenFailure& failure : kOpenFailures) {
    SCOPED_TRACE(failure.name);
    TemporaryFolder folder;
    test_files::WriteFile(folder / "earlier.bmp", kEarlierContents);
    vcl::TMemoryStream stream;
    // Gives the stream something to lose before the failing load.
    stream.LoadFromFile((folder / "earlier.bmp").string());

    const std::string name = failure.prepare(folder);
    try {
      stream.LoadFromFile(name);
      ADD_FAILURE() << "no exception";
    } catch (const vcl::EFOpenError& error) {
      // The name is absolute and folded here even where the caller's was not: the first row loads
      // "./sub/../absent.bmp" below the folder and expects "absent.bmp" directly in it.
      EXPECT_EQ(error.Message(), ExpectedOpenError(failure.reportedPath(folder), failure.error));
    }
    EXPECT_EQ(Held(stream), kEarlierContents);
  }
}

// Root may read a file whatever its permission bits say, so the load runs without privileges. A
// child does it because the test program itself must keep its own for the tests that follow.
TEST(MemoryStream, FileWithoutReadPermissionRaisesFileOpenError) {
  TemporaryFolder folder;
  // Others may pass through the folder, so that EACCES comes from the file's own bits and not from
  // the way to it.
  fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::others_exec);
  test_files::WriteFile(folder / "locked.bmp", kEarlierContents);
  fs::permissions(folder / "locked.bmp", fs::perms::none);
  const std::string expected = ExpectedOpenError(folder / "locked.bmp", EACCES);

  // Apart from 0, 1 and 2, which the child uses for its verdict.
  constexpr int kCannotDrop = 77;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // _exit leaves without running destructors or flushing buffers copied from the parent, which
    // still needs the folder.
    if (!test_files::BecomeUnprivileged()) ::_exit(kCannotDrop);
    try {
      vcl::TMemoryStream stream;
      stream.LoadFromFile((folder / "locked.bmp").string());
    } catch (const vcl::EFOpenError& error) {
      ::_exit(error.Message() == expected ? 0 : 1);
    }
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kCannotDrop) GTEST_SKIP() << "cannot become an unprivileged user";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong message, 2: no exception";
}

TEST(StreamAdapter, ReadsSeeksAndReportsTheSizeOfTheStream) {
  TemporaryFolder folder;
  test_files::WriteFile(folder / "five.bin", {10, 20, 30, 40, 50});
  vcl::TMemoryStream stream;
  stream.LoadFromFile((folder / "five.bin").string());
  vcl::TStreamAdapter adapter(&stream);
  EXPECT_EQ(adapter.Size(), 5u);

  std::array<std::uint8_t, 8> buffer{};
  // The position moves on by the count returned: 2 bytes bring it to 2, the next call asks for 8
  // and gets the 3 left, and the one after that gets 0.
  EXPECT_EQ(adapter.Read(buffer.data(), 2), 2u);
  EXPECT_EQ(buffer[0], 10);
  EXPECT_EQ(buffer[1], 20);
  // A read across the end stops there.
  EXPECT_EQ(adapter.Read(buffer.data(), buffer.size()), 3u);
  EXPECT_EQ(buffer[0], 30);
  EXPECT_EQ(buffer[2], 50);
  EXPECT_EQ(adapter.Read(buffer.data(), buffer.size()), 0u);

  EXPECT_TRUE(adapter.Seek(1));
  EXPECT_EQ(adapter.Read(buffer.data(), 1), 1u);
  EXPECT_EQ(buffer[0], 20);
  // The end itself is a valid position; past it the position stays where it was.
  EXPECT_TRUE(adapter.Seek(5));
  EXPECT_EQ(adapter.Read(buffer.data(), 1), 0u);
  // Byte 50 after the refused seek shows the position still at 4; had it been clamped to the end
  // at 5, the read would give 0 bytes.
  EXPECT_TRUE(adapter.Seek(4));
  EXPECT_FALSE(adapter.Seek(6));
  EXPECT_EQ(adapter.Read(buffer.data(), 1), 1u);
  EXPECT_EQ(buffer[0], 50);
}

}  // namespace
