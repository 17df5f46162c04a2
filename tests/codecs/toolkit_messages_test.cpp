// Dropping the toolkit's messages is for the whole process, so it has a program of its own.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

#include "app/codecs/toolkit_messages.h"
#include "tests/codecs/codec_test_support.h"

namespace {

// What decoding `file` with the toolkit's own reader writes to standard error. The codec no
// longer reads JPEG through the toolkit, but the toolkit's reader still warns of damage.
std::string StderrOfDecoding(const std::vector<std::uint8_t>& file) {
  testing::internal::CaptureStderr();
  QImage::fromData(QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                           static_cast<qsizetype>(file.size())),
                   "jpeg");
  return testing::internal::GetCapturedStderr();
}

TEST(ToolkitMessages, DecoderWarningsAreDroppedOnceAskedFor) {
  std::vector<std::uint8_t> jpeg = codec_test::GradientJpeg();
  jpeg.resize(jpeg.size() * 3 / 4);  // the reader warns of the missing data and fills it in
  ASSERT_NE(StderrOfDecoding(jpeg), "");

  Gdiplus::DropToolkitMessages();
  Gdiplus::DropToolkitMessages();  // a second call must not lose the handler for fatal messages

  EXPECT_EQ(StderrOfDecoding(jpeg), "");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(qFatal("the toolkit gives up"), "the toolkit gives up");
}

}  // namespace
