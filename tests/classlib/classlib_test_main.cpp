// The class library's widgets need Qt's application object; the test's environment picks the
// offscreen platform, so no display is needed.

#include <gtest/gtest.h>

#include <QApplication>
#include <optional>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as the build does to register them) needs no platform at all.
  std::optional<QApplication> application;
  if (!GTEST_FLAG_GET(list_tests)) application.emplace(argc, argv);
  return RUN_ALL_TESTS();
}
