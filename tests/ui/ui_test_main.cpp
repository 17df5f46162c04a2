// The window tests need what the program's main provides: Qt's application object (on the
// offscreen platform, so no display is needed) and the imaging platform with its codecs.

#include <gtest/gtest.h>

#include <QApplication>

#include "app/codecs/imaging_platform.h"

int main(int argc, char* argv[]) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as the build does to register them) needs no window system at all.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication application(argc, argv);
  const Gdiplus::ImagingPlatform imagingPlatform;
  return RUN_ALL_TESTS();
}
