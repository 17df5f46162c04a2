// The program starts the imaging platform during static initialisation, before main and
// before any application object exists. Decoding must work from there, the readers that
// come as plug-ins (JPEG, GIF) included. A program of its own, since the platform it starts
// runs for the whole process.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/codecs/imaging_platform.h"
#include "app/imaging/gdiplus_startup.h"
#include "app/imaging/image_codec.h"
#include "tests/codecs/codec_test_support.h"

namespace {

const Gdiplus::ImagingPlatform platformStartedBeforeMain;

TEST(StaticStart, DecodesEveryFormatWithoutAnApplicationObject) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  ASSERT_EQ(platformStartedBeforeMain.StartupStatus(), Gdiplus::Status::Ok);
  ASSERT_TRUE(Gdiplus::GdiplusIsRunning());
  const Gdiplus::ImageCodec* codec = Gdiplus::InstalledImageCodec();
  ASSERT_NE(codec, nullptr);

  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::gray);
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
  } files[] = {{"JPEG", codec_test::Encode(image, "jpeg")},
               {"GIF", codec_test::OpaqueGif()},
               {"PNG", codec_test::Encode(image, "png")}};
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    Gdiplus::PixelBuffer pixels;
    std::string reason;
    EXPECT_EQ(codec->Decode(file, pixels, reason), Gdiplus::Status::Ok) << reason;
    EXPECT_FALSE(pixels.Empty());
  }
}

}  // namespace
