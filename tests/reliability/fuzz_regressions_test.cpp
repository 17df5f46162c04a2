// Replays every input that fuzzing found (tests/fuzz/regressions) and every seed through the fuzz
// target's path: none may crash, raise or trip a sanitizer, and each must give the same
// bytes twice, which pixels left undefined rarely do (under valgrind, never).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/codecs/imaging_platform.h"
#include "tests/fuzz/fuzz_action.h"
#include "tests/support/temporary_folder.h"

namespace {

// The folders to replay: BLUR_FUZZ_INPUTS when set, so that any corpus can be replayed,
// otherwise the repository's regressions and seeds.
std::vector<std::filesystem::path> Inputs() {
  const char* chosen = ::getenv("BLUR_FUZZ_INPUTS");
  std::istringstream folders(chosen != nullptr ? chosen : BLUR_FUZZ_INPUT_DIRS);
  std::vector<std::filesystem::path> inputs;
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().extension() != ".md")
        inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

TEST(FuzzRegressions, EveryKeptInputRunsCleanlyAndGivesTheSameBytesTwice) {
  const std::vector<std::filesystem::path> inputs = Inputs();
  ASSERT_FALSE(inputs.empty()) << "no inputs to replay";
  for (const std::filesystem::path& input : inputs) {
    SCOPED_TRACE(input.string());
    const std::vector<std::uint8_t> bytes = test_files::ReadFile(input);
    const fuzz::ActionInput action = fuzz::SplitInput(bytes);
    std::uint64_t first = 0;
    ASSERT_NO_THROW(first = fuzz::RunBlurAction(action));
    EXPECT_EQ(fuzz::RunBlurAction(action), first);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Gdiplus::ImagingPlatform platform;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
