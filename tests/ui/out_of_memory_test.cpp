// Memory that runs out inside the blur-and-show action, while decoding, inside a filter or
// for the small object of a filter's copy: each is said in the framework's own words, as
// every other out-of-memory of the window is, and both pictures keep what they showed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/classlib/extctrls.h"
#include "app/classlib/spin.h"
#include "app/classlib/stdctrls.h"
#include "tests/support/address_space_cap.h"
#include "tests/support/png_builder.h"
#include "tests/ui/failing_nothrow_new.h"
#include "tests/ui/window_fixture.h"

namespace window_test {
namespace {

constexpr std::uint32_t kSide = 2048;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// A 2048 x 2048 image with alpha: 16 MiB of pixels as decoded and again as each copy, from a
// file of a few kilobytes.
std::vector<std::uint8_t> LargeSolidPng() {
  const test_support::PngImage image{.width = kSide,
                                     .height = kSide,
                                     .colourType = test_support::kPngRgba,
                                     .samples = std::vector<std::uint16_t>(
                                         std::size_t{kSide} * kSide * 4, std::uint16_t{200})};
  return test_support::BuildPng(image);
}

class OutOfMemoryTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    WriteImage(NoisePicture(41, 27, 1));
  }
};

TEST_F(OutOfMemoryTest, IsSaidInTheFrameworksWordsAndThePicturesStay) {
  SKIP_UNDER_SANITIZER();
  // The file has been shown at `radius`; the large image then takes its place, and the
  // process may map only `headroom` bytes more before the button is pressed. The decoded
  // image, its copy and the running sum's rows, 16 MiB each, come in that order.
  struct Case {
    const char* name;
    std::int32_t radius;
    std::uint64_t headroom;
  };
  const Case cases[] = {
      {"decoding", 5, 8 * kMiB},
      // At a radius as tall as the image the one-thread running sum holds every row.
      {"inside the filter", static_cast<std::int32_t>(kSide), 40 * kMiB},
  };
  // The child starts this program afresh and runs only this test; its verdict is on stderr.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          const auto form = OpenWindow();
          form->SpinEdit1->SetValue(c.radius);
          const Pixels left = Shown(*form->Image1);
          const Pixels right = Shown(*form->Image2);
          WriteImageBytes(LargeSolidPng());
          errors_.clear();
          blur_test::CapAddressSpace(blur_test::AddressSpaceInUse() + c.headroom);
          form->Button1->Click();
          std::string said;
          for (const std::string& error : errors_) said += "[" + error + "]";
          const bool kept = SamePixels(Shown(*form->Image1), left) &&
                            SamePixels(Shown(*form->Image2), right) && left.width > 20;
          std::fprintf(stderr, "said %s, pictures %s\n", said.c_str(), kept ? "kept" : "changed");
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), "said \\[メモリが足りません\\], pictures kept");
  }
}

// The filters hand back no bitmap when even their copy's object cannot be made.
TEST_F(OutOfMemoryTest, ForAFiltersCopyIsSaidAndThePicturesStay) {
  const auto form = OpenWindow();
  for (const bool boxBlur : {false, true}) {
    SCOPED_TRACE(boxBlur ? "Box Blur ticked" : "Box Blur unticked");
    form->CheckBox1->SetChecked(boxBlur);
    const Pixels left = Shown(*form->Image1);
    const Pixels right = Shown(*form->Image2);
    errors_.clear();
    {
      const NothrowNewFails failing;
      form->Button1->Click();
    }
    EXPECT_EQ(errors_, std::vector<std::string>{"メモリが足りません"});
    EXPECT_TRUE(SamePixels(Shown(*form->Image1), left));
    EXPECT_TRUE(SamePixels(Shown(*form->Image2), right));
  }
}

}  // namespace
}  // namespace window_test
