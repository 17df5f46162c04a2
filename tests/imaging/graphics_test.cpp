// Drawing: source-over exactness, clipping at every edge, the caller's surface, the
// rectangle form, and the draws that must fail.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "app/imaging/gp_graphics.h"
#include "tests/imaging/test_bitmaps.h"

namespace {

using namespace Gdiplus;
using imaging_test::Bgra;
using imaging_test::Distinct;
using imaging_test::Load;
using imaging_test::MakeBitmap;
using imaging_test::MakeUniform;
using imaging_test::ReadPixel;
using imaging_test::Store;

// Draws small and large bitmaps onto bitmaps and raw device surfaces, then compares the resulting
// pixels with values worked out in the tests. The blend table is run twice, first one pixel at a
// time and then mixed in one row, because rows of equal pixels and mixed rows may take different
// paths through the drawing code. Placement and rectangle tests derive each expected pixel from
// the geometry, so clipping is checked for untouched pixels too. The remaining tests deal with
// state: locks held on either side, statuses that are kept until read, and whether a new bitmap
// has been written yet.
struct BlendCase {
  const char* name;
  PixelFormat destinationFormat;
  Bgra destination;
  PixelFormat sourceFormat;
  Bgra source;
  Bgra expected;
};

// The in-between values are the source-over formula worked by hand and rounded to nearest;
// truncating would give 108 and 58 in the first of them.
const BlendCase kBlendCases[] = {
    {"opaque source replaces",
     PixelFormat32bppARGB,
     {9, 8, 7, 100},
     PixelFormat32bppARGB,
     {1, 2, 3, 255},
     {1, 2, 3, 255}},
    {"transparent destination takes the source, alpha included",
     PixelFormat32bppARGB,
     {9, 8, 7, 0},
     PixelFormat32bppARGB,
     {200, 100, 50, 77},
     {200, 100, 50, 77}},
    {"source alpha 0 changes nothing",
     PixelFormat32bppARGB,
     {9, 8, 7, 100},
     PixelFormat32bppARGB,
     {200, 100, 50, 0},
     {9, 8, 7, 100}},
    // A copy onto a fresh bitmap keeps even the colour under zero alpha: the filters blur it.
    {"transparent destination takes even a transparent source",
     PixelFormat32bppARGB,
     {9, 8, 7, 0},
     PixelFormat32bppARGB,
     {200, 100, 50, 0},
     {200, 100, 50, 0}},
    {"translucent over opaque, rounded",
     PixelFormat32bppARGB,
     {50, 90, 255, 255},
     PixelFormat32bppARGB,
     {200, 10, 0, 100},
     {109, 59, 155, 255}},
    {"half over half",
     PixelFormat32bppARGB,
     {0, 0, 255, 128},
     PixelFormat32bppARGB,
     {255, 0, 0, 128},
     {170, 0, 85, 192}},
    {"translucent over translucent",
     PixelFormat32bppARGB,
     {250, 120, 10, 60},
     PixelFormat32bppARGB,
     {40, 80, 160, 200},
     {53, 82, 151, 213}},
    {"translucent over 24-bit",
     PixelFormat24bppRGB,
     {50, 90, 255, 255},
     PixelFormat32bppARGB,
     {200, 10, 0, 100},
     {109, 59, 155, 255}},
    {"translucent over 32-bit RGB, whose unused byte is no alpha",
     PixelFormat32bppRGB,
     {50, 90, 255, 0},
     PixelFormat32bppARGB,
     {200, 10, 0, 100},
     {109, 59, 155, 255}},
    {"24-bit source is opaque",
     PixelFormat32bppARGB,
     {9, 8, 7, 100},
     PixelFormat24bppRGB,
     {1, 2, 3, 0},
     {1, 2, 3, 255}},
    {"32-bit RGB source is opaque whatever its unused byte",
     PixelFormat32bppARGB,
     {9, 8, 7, 100},
     PixelFormat32bppRGB,
     {1, 2, 3, 0},
     {1, 2, 3, 255}},
};

// Draws each case between two 1 x 1 bitmaps, so the whole row has one kind of pixel. For the
// translucent over opaque case, blue is (200 x 100 + 50 x 155) / 255 = 108.8, expected as 109, and
// green is (10 x 100 + 90 x 155) / 255 = 58.6, expected as 59.
TEST(Compositing, EachCaseOnItsOwn) {
  for (const BlendCase& c : kBlendCases) {
    SCOPED_TRACE(c.name);
    const auto destination = MakeUniform(1, 1, c.destinationFormat, c.destination);
    const auto source = MakeUniform(1, 1, c.sourceFormat, c.source);
    TGPGraphics graphics(destination.get());
    ASSERT_EQ(graphics.DrawImage(source.get(), 0, 0), Status::Ok);
    EXPECT_EQ(ReadPixel(*destination, 0, 0), c.expected);
  }
}

// Rows that mix the cases cannot take a whole-row shortcut, so every pixel goes through the
// per-pixel path, which must be just as exact.
TEST(Compositing, CasesMixedInOneRow) {
  // A row has one format on each side, so cases can share a row only if both their formats agree;
  // the pair of formats is the key.
  std::map<std::pair<PixelFormat, PixelFormat>, std::vector<BlendCase>> byFormats;
  for (const BlendCase& c : kBlendCases)
    byFormats[{c.destinationFormat, c.sourceFormat}].push_back(c);
  for (const auto& [formats, cases] : byFormats) {
    // A single case would only repeat the test above. As the table stands, ARGB over ARGB, with
    // seven cases, is the one group that goes on.
    if (cases.size() < 2) continue;
    const int width = static_cast<int>(cases.size());
    // Case number x sits in column x of both rows, so the results can be checked by the same
    // index.
    const auto destination =
        MakeBitmap(width, 1, formats.first, [&](int x, int) { return cases[x].destination; });
    const auto source =
        MakeBitmap(width, 1, formats.second, [&](int x, int) { return cases[x].source; });
    ASSERT_EQ(TGPGraphics(destination.get()).DrawImage(source.get(), 0, 0), Status::Ok);
    for (int x = 0; x < width; ++x) {
      EXPECT_EQ(ReadPixel(*destination, x, 0), cases[x].expected) << cases[x].name;
    }
  }
}

// A check of whether a whole row is alike must look at its last pixel too. Here 99 pixels agree
// and the last one does not, once in the destination and once in the source, so a check that stops
// early would give that pixel the treatment of the others.
TEST(Compositing, OneOddPixelAtTheEndOfALongRowIsNotLost) {
  constexpr int kWidth = 100;
  constexpr int kLast = kWidth - 1;
  // A fresh row except its last pixel, under a translucent source.
  const auto fresh = MakeBitmap(kWidth, 1, PixelFormat32bppARGB, [](int x, int) {
    return x == kLast ? Bgra{0, 0, 255, 255} : Bgra{};
  });
  const auto translucent = MakeUniform(kWidth, 1, PixelFormat32bppARGB, {255, 0, 0, 128});
  ASSERT_EQ(TGPGraphics(fresh.get()).DrawImage(translucent.get(), 0, 0), Status::Ok);
  EXPECT_EQ(ReadPixel(*fresh, 0, 0), (Bgra{255, 0, 0, 128}));
  // The odd pixel is opaque red, so it must be blended and not replaced: blue is 255 x 128 / 255 =
  // 128, red is 255 x 127 / 255 = 127, and alpha stays 255.
  EXPECT_EQ(ReadPixel(*fresh, kLast, 0), (Bgra{128, 0, 127, 255}));

  // An opaque source row except its last pixel, which is fully transparent.
  const auto opaque = MakeUniform(kWidth, 1, PixelFormat32bppARGB, {9, 8, 7, 255});
  const auto source = MakeBitmap(kWidth, 1, PixelFormat32bppARGB, [](int x, int) {
    return x == kLast ? Bgra{1, 2, 3, 0} : Bgra{1, 2, 3, 255};
  });
  ASSERT_EQ(TGPGraphics(opaque.get()).DrawImage(source.get(), 0, 0), Status::Ok);
  EXPECT_EQ(ReadPixel(*opaque, 0, 0), (Bgra{1, 2, 3, 255}));
  // Had the row been copied as opaque, this pixel would have become {1, 2, 3, 0}; a source alpha
  // of 0 must leave it as it was.
  EXPECT_EQ(ReadPixel(*opaque, kLast, 0), (Bgra{9, 8, 7, 255}));
}

// The size of a source and the place in the destination where its top-left corner goes, which may
// lie anywhere in the 32-bit range.
struct PlacementCase {
  const char* name;
  int sourceWidth;
  int sourceHeight;
  std::int32_t x;
  std::int32_t y;
};

TEST(DrawAtPoint, ClipsToTheDestinationAtEveryEdge) {
  // The extreme positions guard the clipping arithmetic: adding a source width of 3 to kMax does
  // not fit in 32 bits. Draws that miss the destination completely must still return Ok.
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const PlacementCase cases[] = {
      {"inside", 3, 2, 1, 1},
      {"over the top-left corner", 3, 2, -1, -1},
      {"over the left edge", 3, 2, -2, 1},
      {"over the right edge", 3, 2, 3, 1},
      {"over the top edge", 3, 2, 1, -1},
      {"over the bottom edge", 3, 2, 1, 3},
      {"over the bottom-right corner", 3, 2, 4, 3},
      {"just left of it", 3, 2, -3, 0},
      {"just right of it", 3, 2, 5, 0},
      {"just above it", 3, 2, 0, -2},
      {"just below it", 3, 2, 0, 4},
      {"far away in both directions", 3, 2, kMin, kMax},
      {"far right", 3, 2, kMax, 0},
      {"larger than the destination on every side", 7, 6, -1, -2},
  };
  constexpr int kWidth = 5;
  constexpr int kHeight = 4;
  // The colour under zero alpha is not zero, so a pixel that was cleared by mistake can be told
  // from one that was never touched. The source is opaque, so covered pixels must equal it
  // exactly.
  const Bgra background{7, 7, 7, 0};
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = MakeBitmap(c.sourceWidth, c.sourceHeight, PixelFormat24bppRGB, Distinct);
    const auto destination = MakeUniform(kWidth, kHeight, PixelFormat32bppARGB, background);
    ASSERT_EQ(TGPGraphics(destination.get()).DrawImage(source.get(), c.x, c.y), Status::Ok);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Maps the destination pixel back into the source. The subtraction is done in 64 bits
        // because x - kMin would overflow a 32-bit integer.
        const std::int64_t sx = x - std::int64_t{c.x};
        const std::int64_t sy = y - std::int64_t{c.y};
        const bool covered = sx >= 0 && sx < c.sourceWidth && sy >= 0 && sy < c.sourceHeight;
        EXPECT_EQ(ReadPixel(*destination, x, y),
                  covered ? Distinct(static_cast<int>(sx), static_cast<int>(sy)) : background)
            << "at " << x << ", " << y;
      }
    }
  }
}

TEST(DrawAtPoint, OntoADeviceSurfaceIsOpaqueAndStaysInsideIt) {
  constexpr std::uint8_t kSentinel = 165;
  constexpr int kWidth = 4;
  constexpr int kHeight = 3;
  constexpr int kStride = kWidth * 4 + 8;  // slack that must stay untouched
  std::vector<std::uint8_t> bits(kStride * kHeight, kSentinel);
  // The surface draws into bits, which the test owns and must keep alive and unmoved while
  // graphics is in use.
  TGPGraphics graphics(DeviceSurface{bits.data(), kWidth, kHeight, kStride});
  const auto opaque = MakeUniform(1, 1, PixelFormat24bppRGB, {1, 2, 3, 255});
  const auto translucent = MakeUniform(2, 2, PixelFormat32bppARGB, {200, 10, 0, 100});
  ASSERT_EQ(graphics.DrawImage(opaque.get(), 0, 0), Status::Ok);
  ASSERT_EQ(graphics.DrawImage(translucent.get(), 3, 2), Status::Ok);  // 1 x 1 of it lands

  auto pixel = [&](int x, int y) { return &bits[y * kStride + x * 4]; };
  const std::vector<std::uint8_t> first(pixel(0, 0), pixel(0, 0) + 4);
  const std::vector<std::uint8_t> last(pixel(3, 2), pixel(3, 2) + 4);
  EXPECT_EQ(first, (std::vector<std::uint8_t>{1, 2, 3, 255}));
  // Over the opaque sentinel colour 165: (200 x 100 + 165 x 155) / 255 rounds to 179, and so on.
  EXPECT_EQ(last, (std::vector<std::uint8_t>{179, 104, 100, 255}));
  int changed = 0;
  for (const std::uint8_t byte : bits) changed += byte != kSentinel ? 1 : 0;
  // Two pixels of four bytes each, none of whose new values happens to be 165. Any write to the
  // slack or to another pixel would raise the count.
  EXPECT_EQ(changed, 8);
}

TEST(DrawRect, EqualSizesCopyTheSourceRectangleAfterRounding) {
  // A destination rectangle and the source rectangle to copy from, given as floats. Sizes are
  // compared after rounding, so 2.0 against 2.4 and 1.6 still counts as equal.
  struct Case {
    const char* name;
    TGPRectF destination;
    float srcx, srcy, srcwidth, srcheight;
  };
  // In the third case only source pixel (3, 2) exists, and it lands at (0, 0). In the fourth the
  // source starts one pixel before its image, so its pixel (0, 0) lands at (3, 2): the part
  // outside is left out, not shifted in. An empty rectangle is a success that draws nothing.
  const Case cases[] = {
      {"whole image", MakeRect(0.0f, 0.0f, 4.0f, 3.0f), 0, 0, 4, 3},
      {"inner part, rounded", MakeRect(1.4f, 0.6f, 2.0f, 2.0f), 1, 1, 2.4f, 1.6f},
      {"source running past its image", MakeRect(0.0f, 0.0f, 2.0f, 2.0f), 3, 2, 2, 2},
      {"source starting before its image", MakeRect(2.0f, 1.0f, 3.0f, 3.0f), -1, -1, 3, 3},
      {"nothing at all", MakeRect(1.0f, 1.0f, 0.0f, 0.0f), 0, 0, 0, 0},
  };
  const auto source = MakeBitmap(4, 3, PixelFormat32bppRGB, Distinct);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto destination = MakeUniform(5, 4, PixelFormat32bppARGB, {});
    TGPGraphics graphics(destination.get());
    ASSERT_EQ(graphics.DrawImage(source.get(), c.destination, c.srcx, c.srcy, c.srcwidth,
                                 c.srcheight, Unit::UnitPixel),
              Status::Ok);
    // No case has a fraction of exactly one half, so the test does not pin down which way such
    // values round.
    const auto round = [](float v) { return static_cast<int>(std::lround(v)); };
    const int dx = round(c.destination.X), dy = round(c.destination.Y);
    const int w = round(c.destination.Width), h = round(c.destination.Height);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        // The same offset links both rectangles: a pixel's distance from the destination corner is
        // added to the source corner. It is covered only if it lies in the rectangle and its
        // source pixel exists.
        const int sx = x - dx + round(c.srcx), sy = y - dy + round(c.srcy);
        const bool covered = x >= dx && x < dx + w && y >= dy && y < dy + h && sx >= 0 && sx < 4 &&
                             sy >= 0 && sy < 3;
        EXPECT_EQ(ReadPixel(*destination, x, y), covered ? Distinct(sx, sy) : Bgra{})
            << "at " << x << ", " << y;
      }
    }
  }
}

// Separates two kinds of refusal: NotImplemented for requests that make sense but need scaling,
// mirroring or another unit, and InvalidParameter for numbers that cannot be a position or size.
// Either way the target must stay as it was.
TEST(DrawRect, UnsupportedAndInvalidFormsFailWithoutEffect) {
  struct Case {
    const char* name;
    TGPRectF destination;
    float srcwidth, srcheight;
    Unit unit;
    Status status;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  // Some cases have equal sizes on purpose. Mirroring passes -2 on both sides and the infinite
  // case passes infinity on both, so comparing source with destination sizes is not enough to
  // catch them. 1e20 is finite but far outside the range of a 32-bit integer.
  const Case cases[] = {
      {"wider destination", MakeRect(0.0f, 0.0f, 3.0f, 2.0f), 2, 2, Unit::UnitPixel,
       Status::NotImplemented},
      {"taller destination", MakeRect(0.0f, 0.0f, 2.0f, 3.0f), 2, 2, Unit::UnitPixel,
       Status::NotImplemented},
      {"mirrored", MakeRect(2.0f, 2.0f, -2.0f, -2.0f), -2, -2, Unit::UnitPixel,
       Status::NotImplemented},
      {"source not in pixels", MakeRect(0.0f, 0.0f, 2.0f, 2.0f), 2, 2, Unit::UnitWorld,
       Status::NotImplemented},
      {"not a number", MakeRect(nan, 0.0f, 2.0f, 2.0f), 2, 2, Unit::UnitPixel,
       Status::InvalidParameter},
      {"infinite", MakeRect(0.0f, 0.0f, infinity, 2.0f), infinity, 2, Unit::UnitPixel,
       Status::InvalidParameter},
      {"beyond any image", MakeRect(1e20f, 0.0f, 2.0f, 2.0f), 2, 2, Unit::UnitPixel,
       Status::InvalidParameter},
  };
  const auto source = MakeUniform(2, 2, PixelFormat32bppARGB, {1, 2, 3, 255});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto destination = MakeUniform(3, 3, PixelFormat32bppARGB, {});
    TGPGraphics graphics(destination.get());
    EXPECT_EQ(
        graphics.DrawImage(source.get(), c.destination, 0, 0, c.srcwidth, c.srcheight, c.unit),
        c.status);
    EXPECT_EQ(graphics.GetLastStatus(), c.status);
    // The read on the line before has reset the status, so a second read must give Ok.
    EXPECT_EQ(graphics.GetLastStatus(), Status::Ok);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) EXPECT_EQ(ReadPixel(*destination, x, y), Bgra{});
    }
  }
}

TEST(Drawing, FailsWithoutEffectOnALockedOrMissingTarget) {
  const auto source = MakeUniform(1, 1, PixelFormat32bppARGB, {1, 2, 3, 255});
  TGPBitmap destination(2, 2, PixelFormat32bppARGB);
  TGPGraphics graphics(&destination);
  BitmapData data;
  ASSERT_EQ(
      destination.LockBits(MakeRect(0, 0, 2, 2), ImageLockModeRead, PixelFormat24bppRGB, &data),
      Status::Ok);
  EXPECT_EQ(graphics.DrawImage(source.get(), 0, 0), Status::ObjectBusy);
  ASSERT_EQ(destination.UnlockBits(&data), Status::Ok);
  // Pixels still all zero show two things: the refused draw left nothing behind, and unlocking a
  // read-only lock wrote nothing back. Writing back from 24 bits would have made the alpha 255.
  EXPECT_EQ(ReadPixel(destination, 0, 0), Bgra{});
  EXPECT_EQ(graphics.DrawImage(nullptr, 0, 0), Status::InvalidParameter);
  EXPECT_EQ(graphics.GetLastStatus(), Status::InvalidParameter);
  EXPECT_EQ(graphics.DrawImage(source.get(), 0, 0), Status::Ok);
  // Ok here because the read two lines up already took the InvalidParameter; a successful draw
  // alone would not have cleared it.
  EXPECT_EQ(graphics.GetLastStatus(), Status::Ok);

  // The cast selects the constructor that takes an image.
  TGPGraphics onNothing(static_cast<TGPImage*>(nullptr));
  EXPECT_EQ(onNothing.DrawImage(source.get(), 0, 0), Status::InvalidParameter);
  std::vector<std::uint8_t> bits(16);
  // Each surface breaks one rule: no memory, no width, no height, and a stride of 7 bytes where
  // two pixels of 4 bytes need 8. The buffer of 16 bytes is just large enough for two full rows,
  // and the check after the loop shows that none of it was written.
  const DeviceSurface unusable[] = {
      {nullptr, 2, 2, 8}, {bits.data(), 0, 2, 8}, {bits.data(), 2, 0, 8}, {bits.data(), 2, 2, 7}};
  for (const DeviceSurface& surface : unusable) {
    TGPGraphics onSurface(surface);
    EXPECT_EQ(onSurface.DrawImage(source.get(), 0, 0), Status::InvalidParameter);
  }
  EXPECT_EQ(bits, std::vector<std::uint8_t>(16));
}

TEST(Drawing, FromALockedSourceUsesItsOwnPixels) {
  // Unlike a locked target, a locked source can still be drawn. The first format is the source's
  // own and the second forces a converted copy, which gives the two different results below.
  for (const PixelFormat locked : {PixelFormat24bppRGB, PixelFormat32bppARGB}) {
    SCOPED_TRACE(locked);
    const auto source = MakeBitmap(2, 1, PixelFormat24bppRGB, Distinct);
    BitmapData data;
    ASSERT_EQ(source->LockBits(MakeRect(0, 0, 2, 1), ImageLockModeRead | ImageLockModeWrite, locked,
                               &data),
              Status::Ok);
    static_cast<std::uint8_t*>(data.Scan0)[0] = 222;
    TGPBitmap destination(2, 1, PixelFormat32bppARGB);
    EXPECT_EQ(TGPGraphics(&destination).DrawImage(source.get(), 0, 0), Status::Ok);
    // A lock in the own format writes the source itself; a converted one does not, yet.
    EXPECT_EQ(ReadPixel(destination, 0, 0).b,
              locked == PixelFormat24bppRGB ? 222 : Distinct(0, 0).b);
    ASSERT_EQ(source->UnlockBits(&data), Status::Ok);
  }
}

TEST(Drawing, AnImageOntoItselfReadsTheOriginalPixels) {
  const auto bitmap = MakeBitmap(3, 1, PixelFormat32bppARGB, Distinct);
  // Shifting by one makes source and target overlap. Copying in place from left to right would
  // overwrite pixel 1 before it was read and spread pixel 0 over the whole row, so pixel 2 is the
  // one that tells.
  ASSERT_EQ(TGPGraphics(bitmap.get()).DrawImage(bitmap.get(), 1, 0), Status::Ok);
  EXPECT_EQ(ReadPixel(*bitmap, 0, 0), Distinct(0, 0));
  EXPECT_EQ(ReadPixel(*bitmap, 1, 0), Distinct(0, 0));
  EXPECT_EQ(ReadPixel(*bitmap, 2, 0), Distinct(1, 0));
}

// A fresh bitmap is drawn onto without being read; once anything has written it, drawing
// must blend with what is there, whichever way it was written.
TEST(Drawing, OntoAFreshBitmapCopiesAndOnceWrittenBlends) {
  // Half-transparent red below and half-transparent blue above. Blended, the alpha is 128 + 128 x
  // 127 / 255 = 191.75, so 192; blue is 255 x 128 / 191.75 = 170 and red is 255 x 63.75 / 191.75 =
  // 85. If the bitmap were still taken for fresh, the result would be just the upper colour.
  const Bgra under{0, 0, 255, 128};
  const auto over = MakeUniform(1, 1, PixelFormat32bppARGB, {255, 0, 0, 128});
  struct Case {
    const char* name;
    // Returns void because the ASSERT macros used inside can only leave a function that returns
    // nothing.
    std::function<void(TGPBitmap&)> firstWrite;
    Bgra expected;
  };
  const Case cases[] = {
      {"by a draw",
       [&](TGPBitmap& fresh) {
         const auto first = MakeUniform(1, 1, PixelFormat32bppARGB, under);
         ASSERT_EQ(TGPGraphics(&fresh).DrawImage(first.get(), 0, 0), Status::Ok);
         // The first draw onto a fresh bitmap must arrive unchanged, with its alpha of 128.
         EXPECT_EQ(ReadPixel(fresh, 0, 0), under);
       },
       {170, 0, 85, 192}},
      {"through a lock in its own format",
       [&](TGPBitmap& fresh) {
         BitmapData data;
         ASSERT_EQ(
             fresh.LockBits(MakeRect(0, 0, 1, 1), ImageLockModeWrite, PixelFormat32bppARGB, &data),
             Status::Ok);
         Store(static_cast<std::uint8_t*>(data.Scan0), PixelFormat32bppARGB, under);
         ASSERT_EQ(fresh.UnlockBits(&data), Status::Ok);
       },
       {170, 0, 85, 192}},
      {"through a converted lock, which makes it opaque",
       [&](TGPBitmap& fresh) {
         BitmapData data;
         ASSERT_EQ(
             fresh.LockBits(MakeRect(0, 0, 1, 1), ImageLockModeWrite, PixelFormat24bppRGB, &data),
             Status::Ok);
         // A 24-bit pixel has no room for the alpha of 128, so unlocking gives the bitmap an
         // opaque red pixel. Over that, blue is 128, red is 127 and alpha is 255.
         Store(static_cast<std::uint8_t*>(data.Scan0), PixelFormat24bppRGB, under);
         ASSERT_EQ(fresh.UnlockBits(&data), Status::Ok);
       },
       {128, 0, 127, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built by the constructor and not by MakeUniform, whose bitmaps have already had pixels
    // written to them.
    TGPBitmap fresh(1, 1, PixelFormat32bppARGB);
    c.firstWrite(fresh);
    ASSERT_EQ(TGPGraphics(&fresh).DrawImage(over.get(), 0, 0), Status::Ok);
    EXPECT_EQ(ReadPixel(fresh, 0, 0), c.expected);
  }
}

// Past 32 MiB pixel memory is allocated another way. Onto such a fresh bitmap, a whole image
// of the same width is converted in one run, and one drawn off the corner row by row. Alpha
// runs through every value, 0 included, and must arrive as it is.
TEST(Drawing, ALargeImageOntoAFreshBitmapArrivesExactly) {
  // 2900 x 2900 x 4 is 33,640,000 bytes, just above the 33,554,432 of 32 MiB. Reducing either side
  // noticeably would take the destination below that limit.
  constexpr int kWidth = 2900;
  constexpr int kHeight = 2900;
  const auto pattern = [](int x, int y) {
    return Bgra{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(x + 3 * y)};
  };
  struct Case {
    PixelFormat format;
    int dx;
    int dy;
  };
  // The first case covers the whole destination. The second leaves the two top rows and the three
  // left columns uncovered, and these must stay zero; its source has 25,230,000 bytes or a little
  // more with padding, so only the destination is past the limit.
  for (const Case c : {Case{PixelFormat32bppARGB, 0, 0}, Case{PixelFormat24bppRGB, 3, 2}}) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " at " << c.dx << ", " << c.dy);
    const auto source = MakeBitmap(kWidth, kHeight, c.format, pattern);
    TGPBitmap destination(kWidth, kHeight, PixelFormat32bppARGB);
    ASSERT_EQ(TGPGraphics(&destination).DrawImage(source.get(), c.dx, c.dy), Status::Ok);
    BitmapData data;
    ASSERT_EQ(destination.LockBits(MakeRect(0, 0, kWidth, kHeight), ImageLockModeRead,
                                   PixelFormat32bppARGB, &data),
              Status::Ok);
    // Mismatches are counted and only the first is described, since a fault could affect millions
    // of the 8,410,000 pixels and flood the output.
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool covered = x >= c.dx && y >= c.dy;
        Bgra expected = covered ? pattern(x - c.dx, y - c.dy) : Bgra{};
        // The pattern's alpha is lost in a 24-bit source, which draws as opaque.
        if (covered && c.format == PixelFormat24bppRGB) expected.a = 255;
        const auto* at = static_cast<const std::uint8_t*>(data.Scan0) +
                         static_cast<std::ptrdiff_t>(y) * data.Stride + 4 * x;
        // The counter goes up only for a pixel that differs, because the right side of the && is
        // not evaluated otherwise; comparing its old value with 0 picks out the first one.
        if (Load(at, PixelFormat32bppARGB) != expected && wrong++ == 0) {
          ADD_FAILURE() << "first wrong pixel at " << x << ", " << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(destination.UnlockBits(&data), Status::Ok);
  }
}

}  // namespace
