// The main of the test programs that make windows: the imaging platform with its codecs, and
// Qt's offscreen platform, which needs no display.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "app/codecs/imaging_platform.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const Gdiplus::ImagingPlatform platform;
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
