// Makes a program built for one vector path test that path: every test is skipped on a
// processor that cannot run it, and the kernels must say they are the path asked for.

#include <gtest/gtest.h>

#include <string>

#include "blur/vector_path.h"

namespace {

class SkipWhereThePathCannotRun : public testing::Environment {
 public:
  void SetUp() override {
    if (!blur::VectorPathRuns()) {
      GTEST_SKIP() << "this processor cannot run the " << blur::VectorPath() << " kernels";
    }
  }
};

[[maybe_unused]] testing::Environment* const kGuard =
    testing::AddGlobalTestEnvironment(new SkipWhereThePathCannotRun);

TEST(VectorPath, IsThePathThisProgramWasBuiltFor) {
  EXPECT_EQ(std::string(blur::VectorPath()), BLUR_TESTED_PATH);
}

}  // namespace
