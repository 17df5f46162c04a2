#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/classlib/extctrls.h"
#include "app/classlib/graphics.h"
#include "app/imaging/gp_graphics.h"
#include "app/imaging/gp_image.h"
#include "app/rtl/sysutils.h"

namespace {

constexpr QRgb kWhite = 0xffffffff;

TEST(Bitmap, SetSizeGivesAFreshWhiteBitmap) {
  vcl::TBitmap bitmap;
  EXPECT_TRUE(bitmap.Empty());
  bitmap.SetSize(3, 2);
  ASSERT_EQ(bitmap.Pixels().size(), QSize(3, 2));
  EXPECT_EQ(bitmap.Pixels().format(), QImage::Format_RGB32);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bitmap.Pixels().pixel(x, y), kWhite);
  }
  bitmap.SetSize(0, 5);
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(bitmap.Canvas()->Handle().Bits, nullptr);
}

TEST(Bitmap, RefusesSizesPastThePixelLimitAndKeepsItsPixels) {
  // 21 x 100,000,020 is what the pictures of a 1 x 100,000,000 image would need: the image
  // itself is within the limit, its framed picture is not.
  vcl::TBitmap bitmap;
  bitmap.SetSize(3, 2);
  EXPECT_THROW(vcl::TBitmap::CheckSize(21, 100'000'020), vcl::EOutOfMemory);
  EXPECT_THROW(bitmap.SetSize(21, 100'000'020), vcl::EOutOfMemory);
  EXPECT_EQ(bitmap.Pixels().size(), QSize(3, 2));
  EXPECT_NO_THROW(vcl::TBitmap::CheckSize(8192, 8192));
}

// The message of the EOutOfMemory that `call` raises, or "" when it raises none.
template <typename Call>
std::string OutOfMemoryMessage(Call call) {
  try {
    call();
  } catch (const vcl::EOutOfMemory& e) {
    return e.what();
  }
  return "";
}

TEST(Bitmap, APictureOverTheLimitIsCalledTooLargeWithItsSize) {
  // One pixel past 2^27, in either call.
  const std::string expected =
      "画像が大きすぎます: 16385 x 8192 ピクセル (上限は 134217728 ピクセル)";
  EXPECT_EQ(OutOfMemoryMessage([] { vcl::TBitmap::CheckSize(16385, 8192); }), expected);
  vcl::TBitmap bitmap;
  EXPECT_EQ(OutOfMemoryMessage([&] { bitmap.SetSize(16385, 8192); }), expected);
  EXPECT_NO_THROW(vcl::TBitmap::CheckSize(16384, 8192));
}

// Lets the process map only `headroom` bytes more than it has mapped now.
void LimitAddressSpace(rlim_t headroom) {
  std::ifstream status("/proc/self/status");
  std::string line;
  rlim_t mappedKiB = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) mappedKiB = std::strtoull(line.c_str() + 7, nullptr, 10);
  }
  const rlimit limit{mappedKiB * 1024 + headroom, RLIM_INFINITY};
  if (mappedKiB == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
}

TEST(BitmapDeathTest, AnAllocationThatFailsSaysMemoryRanShortWithTheSize) {
  // Within the pixel limit, 256 MiB of pixels, in a process that may map only 64 MiB more.
  // The death test starts this program afresh, and in a sanitizer build its allocator is told
  // to return null, as the C library's does, instead of ending the program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* const sanitizerOptions = std::getenv("ASAN_OPTIONS");
  const std::string previous = sanitizerOptions != nullptr ? sanitizerOptions : "";
  setenv("ASAN_OPTIONS", (previous + ":allocator_may_return_null=1").c_str(), 1);
  EXPECT_EXIT(
      {
        LimitAddressSpace(64 << 20);
        vcl::TBitmap bitmap;
        std::fprintf(stderr, "[%s]\n",
                     OutOfMemoryMessage([&] { bitmap.SetSize(8192, 8192); }).c_str());
        std::_Exit(bitmap.Empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "\\[メモリが足りません: 8192 x 8192 ピクセルのビットマップを作れません\\]");
  if (sanitizerOptions != nullptr) {
    setenv("ASAN_OPTIONS", previous.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
}

TEST(Image, AutoSizeTakesThePicturesSizeWhenItIsNotEmpty) {
  QWidget form;
  vcl::TImage image(&form);
  image.SetBounds(9, 36, 74, 45);
  image.SetAutoSize(true);
  EXPECT_EQ(image.size(), QSize(74, 45));  // an empty picture leaves the size alone

  image.Picture()->Bitmap()->SetSize(300, 187);
  EXPECT_EQ(image.geometry(), QRect(9, 36, 300, 187));

  image.Picture()->Clear();
  EXPECT_TRUE(image.Picture()->Empty());
  EXPECT_TRUE(image.Picture()->Pixels().isNull());
  EXPECT_EQ(image.size(), QSize(300, 187));

  image.Picture()->Bitmap()->SetSize(20, 20);
  EXPECT_EQ(image.size(), QSize(20, 20));

  vcl::TImage fixed(&form);
  fixed.SetBounds(0, 0, 74, 45);
  fixed.Picture()->Bitmap()->SetSize(20, 20);
  EXPECT_EQ(fixed.size(), QSize(74, 45));
}

// A 2 x 2 opaque bitmap: red, green / blue, black.
std::unique_ptr<Gdiplus::TGPBitmap> SmallSource() {
  auto source = std::make_unique<Gdiplus::TGPBitmap>(2, 2, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::BitmapData data;
  const Gdiplus::TGPRect whole = Gdiplus::MakeRect(0, 0, 2, 2);
  EXPECT_EQ(
      source->LockBits(whole, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data),
      Gdiplus::Status::Ok);
  const std::uint8_t rows[2][8] = {{0, 0, 255, 255, 0, 255, 0, 255},
                                   {255, 0, 0, 255, 0, 0, 0, 255}};
  for (int y = 0; y < 2; ++y)
    std::memcpy(static_cast<std::uint8_t*>(data.Scan0) + y * data.Stride, rows[y], 8);
  source->UnlockBits(&data);
  return source;
}

TEST(Image, ShowsWhatTheImagingLayerDrawsThroughTheCanvasHandle) {
  QWidget form;
  vcl::TImage image(&form);
  image.SetAutoSize(true);
  vcl::TBitmap* bitmap = image.Picture()->Bitmap();
  bitmap->SetSize(4, 3);
  const auto source = SmallSource();
  {
    Gdiplus::TGPGraphics surface(bitmap->Canvas()->Handle());
    EXPECT_EQ(surface.DrawImage(source.get(), 1, 1), Gdiplus::Status::Ok);
  }
  const QImage pixels = image.Picture()->Pixels();
  EXPECT_EQ(pixels.pixel(0, 0), kWhite);
  EXPECT_EQ(pixels.pixel(1, 1), qRgb(255, 0, 0));
  EXPECT_EQ(pixels.pixel(2, 1), qRgb(0, 255, 0));
  EXPECT_EQ(pixels.pixel(1, 2), qRgb(0, 0, 255));
  EXPECT_EQ(pixels.pixel(2, 2), qRgb(0, 0, 0));
  EXPECT_EQ(pixels.pixel(3, 2), kWhite);

  // What the control paints is the drawn bitmap.
  const QImage shown = image.grab().toImage();
  EXPECT_EQ(shown.size(), QSize(4, 3));
  EXPECT_EQ(shown.pixel(1, 1), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(3, 0), kWhite);
}

}  // namespace
