// The output file driven in a child process, where its signal handlers can be installed and
// a signal raised at a chosen byte.
#include "cli/output_file.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/temporary_folder.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using test_files::TemporaryFolder;

constexpr int kCannotDrop = 77;
constexpr int kNotInPlace = 78;
constexpr int kWriteFailed = 79;

// Writes `result` over `target` in two halves, raising `signal` before the first byte
// (raiseFirst) or between the halves, as the unprivileged user; returns the wait status.
int WriteRaisingBetween(const fs::path& target, const std::vector<std::uint8_t>& result,
                        int signal, bool raiseFirst) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!test_files::BecomeUnprivileged()) ::_exit(kCannotDrop);
    boxblur::RemoveTemporaryFileOnSignals();
    boxblur::OutputFile file(target.string());
    if (!file.Error().empty()) ::_exit(kNotInPlace);
    const std::size_t half = result.size() / 2;
    if (raiseFirst) ::raise(signal);
    if (!file.Reserve(result.size()) || !file.Write(result.data(), half)) ::_exit(kWriteFailed);
    ::raise(signal);
    if (!file.Write(result.data() + half, result.size() - half) || !file.Commit()) {
      ::_exit(kWriteFailed);
    }
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return status;
}

// In place (the folder refuses a temporary file, the file itself is writable), a signal that
// comes during the write ends the tool only when the write is done, so the file is never
// half old, half new; one that comes before the write ends it with the file untouched.
TEST(OutputFile, ASignalDuringAnInPlaceWriteEndsTheToolAfterTheWrite) {
  TemporaryFolder folder;
  fs::permissions(folder.Path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory(folder / "readonly");
  const fs::path target = folder / "readonly" / "out.bgra";
  const std::vector<std::uint8_t> earlier(300000, 'x');
  std::vector<std::uint8_t> result(200000);
  for (std::size_t i = 0; i < result.size(); ++i) result[i] = static_cast<std::uint8_t>(i * 13);
  fs::permissions(folder / "readonly", fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool raiseFirst : {false, true}) {
      SCOPED_TRACE(std::string(::strsignal(signal)) + (raiseFirst ? ", before" : ", during"));
      test_files::WriteFile(target, earlier);
      fs::permissions(target, fs::perms::all);
      const int status = WriteRaisingBetween(target, result, signal, raiseFirst);
      if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop) {
        GTEST_SKIP() << "cannot become an unprivileged user";
      }
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), signal);
      EXPECT_TRUE(test_files::ReadFile(target) == (raiseFirst ? earlier : result));
      EXPECT_EQ(test_files::FolderEntries(folder / "readonly"),
                std::vector<std::string>{"out.bgra"});
    }
  }
}

// Names that can never be written are refused when the file is set up, before any work.
TEST(OutputFile, NamesThatCannotBeWrittenAreRefusedBeforeTheWork) {
  TemporaryFolder folder;
  test_files::WriteFile(folder / "file", {'x'});
  const struct {
    std::string name;
    int error;
  } cases[] = {
      {"", ENOENT},
      {(folder / "missing" / "out.png").string(), ENOENT},
      {(folder / "file" / "out.png").string(), ENOTDIR},
      {(folder / "file").string() + "/", ENOTDIR},
      {folder.Path().string(), EISDIR},
      {"/dev/fd/999", EBADF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const boxblur::OutputFile file(c.name);
    EXPECT_EQ(file.Error(), std::system_category().message(c.error));
  }
  EXPECT_EQ(test_files::FolderEntries(folder.Path()), std::vector<std::string>{"file"});
}

}  // namespace
