// The window as its resource builds it, and its blur-and-show action as the handlers run
// it: what the two pictures show and where, after start, a filter switch, a changed file and
// a file that cannot be shown.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontInfo>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/classlib/extctrls.h"
#include "app/classlib/spin.h"
#include "app/classlib/stdctrls.h"
#include "app/rtl/sysutils.h"
#include "tests/ui/window_fixture.h"
#include "ui/Unit1.h"

namespace window_test {
namespace {

constexpr int kWidth = 41;  // odd, so that the file's rows carry padding
constexpr int kHeight = 27;

// How the action's two file errors read: "ファイル <full path>" + `middle` + a reason that
// is not empty, then a space.
constexpr char kCannotOpen[] = " は開けません。 ";
constexpr char kNotAnImage[] = " は画像として読み込めません。 ";
testing::AssertionResult IsFileMessage(const std::string& message, const std::string& middle) {
  const std::string start = "ファイル " + vcl::ExpandFileName("PenguinsB.bmp") + middle;
  if (message.size() > start.size() + 1 && message.compare(0, start.size(), start) == 0 &&
      message.back() == ' ') {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "the message \"" << message << "\" does not read \"" << start << "<reason> \"";
}

class Form1Test : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    WriteImage(NoisePicture(kWidth, kHeight, 1));
  }
};

TEST_F(Form1Test, TakesItsLayoutFromTheFormResource) {
  const auto form = OpenWindow();

  EXPECT_EQ(form->Caption(), "Form1");
  EXPECT_EQ(form->ClientWidth(), 634);
  EXPECT_EQ(form->ClientHeight(), 285);
  EXPECT_EQ(form->Button1->Caption(), "Button1");
  EXPECT_EQ(form->CheckBox1->Caption(), "Box Blur");
  EXPECT_EQ(form->SpinEdit1->Left(), 192);
  // No Linux font has the Windows face's name: the Japanese gothic stands in for it, so that
  // Japanese text shows as glyphs.
  const QFontInfo font(form->font());
  EXPECT_EQ(font.family(), "IPAPGothic");
  EXPECT_EQ(font.pixelSize(), 12);
}

TEST_F(Form1Test, OpensWithTheImageAndItsRunningSumBlurOfRadiusFive) {
  const auto form = OpenWindow();

  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(form->SpinEdit1->Text(), "5");
  EXPECT_FALSE(form->CheckBox1->Checked());
  EXPECT_EQ(form->Image1->Left(), 10);
  EXPECT_EQ(form->Image1->Top(), 36);
  EXPECT_EQ(form->Image2->Left(), kWidth + 40);
  EXPECT_EQ(form->Image2->Top(), 36);
  // The controls take their pictures' sizes, white margins included.
  EXPECT_EQ(form->Image1->Width(), kWidth + 20);
  EXPECT_EQ(form->Image1->Height(), kHeight + 20);
  EXPECT_EQ(form->Image2->Width(), kWidth + 20);
  EXPECT_EQ(form->Image2->Height(), kHeight + 20);
  EXPECT_TRUE(SamePixels(Shown(*form->Image1), Framed(DecodedPixels(ImagePath()))));
  EXPECT_TRUE(SamePixels(Shown(*form->Image2), Framed(RunningSumPixels(ImagePath(), 5))));
}

TEST_F(Form1Test, RadiusZeroShowsTheImageTwiceWithEitherFilter) {
  const auto form = OpenWindow();
  const Pixels unblurred = Framed(DecodedPixels(ImagePath()));

  for (const bool boxBlur : {false, true}) {
    SCOPED_TRACE(boxBlur ? "Box Blur ticked" : "Box Blur unticked");
    form->CheckBox1->SetChecked(boxBlur);
    form->SpinEdit1->SetValue(0);
    EXPECT_TRUE(SamePixels(Shown(*form->Image1), unblurred));
    EXPECT_TRUE(SamePixels(Shown(*form->Image2), unblurred));
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(Form1Test, TickingAndUntickingRedrawsTheRightPictureWithTheOtherFilter) {
  const auto form = OpenWindow();
  const Pixels unblurred = Framed(DecodedPixels(ImagePath()));

  form->CheckBox1->SetChecked(true);
  EXPECT_TRUE(SamePixels(Shown(*form->Image2), Framed(BoxBlurPixels(ImagePath(), 5))));
  EXPECT_TRUE(SamePixels(Shown(*form->Image1), unblurred));

  form->CheckBox1->SetChecked(false);
  EXPECT_TRUE(SamePixels(Shown(*form->Image2), Framed(RunningSumPixels(ImagePath(), 5))));
  EXPECT_TRUE(SamePixels(Shown(*form->Image1), unblurred));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(Form1Test, AClickRightOfTheCaptionTicksBoxBlurAndRedraws) {
  const auto form = OpenWindow();
  form->show();
  auto* box = form->CheckBox1->findChild<QCheckBox*>();
  ASSERT_NE(box, nullptr);

  // Inside the box's 97 x 17, where the caption "Box Blur" has long ended.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(90, 8));
  EXPECT_TRUE(form->CheckBox1->Checked());
  EXPECT_TRUE(SamePixels(Shown(*form->Image2), Framed(BoxBlurPixels(ImagePath(), 5))));

  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(96, 16));
  EXPECT_FALSE(form->CheckBox1->Checked());
  EXPECT_TRUE(SamePixels(Shown(*form->Image2), Framed(RunningSumPixels(ImagePath(), 5))));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(Form1Test, PressingTheButtonReadsTheFileAgain) {
  const auto form = OpenWindow();
  constexpr int kNewWidth = 30;
  constexpr int kNewHeight = 52;
  WriteImage(NoisePicture(kNewWidth, kNewHeight, 2));

  form->Button1->Click();

  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(form->Image1->Left(), 10);
  EXPECT_EQ(form->Image2->Left(), kNewWidth + 40);
  EXPECT_TRUE(SamePixels(Shown(*form->Image1), Framed(DecodedPixels(ImagePath()))));
  EXPECT_TRUE(SamePixels(Shown(*form->Image2), Framed(RunningSumPixels(ImagePath(), 5))));
}

TEST_F(Form1Test, AMissingFileAtStartIsReportedOnceAndTheWindowOpensEmpty) {
  std::filesystem::remove(ImagePath());

  const auto form = OpenWindow();

  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(IsFileMessage(errors_[0], kCannotOpen));
  EXPECT_TRUE(form->Image1->Picture()->Empty());
  EXPECT_TRUE(form->Image2->Picture()->Empty());
  EXPECT_EQ(form->SpinEdit1->Text(), "5");
}

// A file the action cannot show after all: it says why, and both pictures keep what they had.
TEST_F(Form1Test, AFileThatCannotBeShownIsReportedAndThePicturesStay) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"not an image",
       [this] {
         WriteImageBytes({'n', 'o', ' ', 'p', 'i', 'x', 'e', 'l'});
       },
       kNotAnImage},
      {"an empty file", [this] { WriteImageBytes({}); }, kNotAnImage},
      {"a file removed", [this] { std::filesystem::remove(ImagePath()); }, kCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteImage(NoisePicture(kWidth, kHeight, 1));
    const auto form = OpenWindow();
    const Pixels left = Shown(*form->Image1);
    const Pixels right = Shown(*form->Image2);
    c.spoil();

    form->Button1->Click();

    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_TRUE(IsFileMessage(errors_[0], c.message));
    EXPECT_TRUE(SamePixels(Shown(*form->Image1), left));
    EXPECT_TRUE(SamePixels(Shown(*form->Image2), right));
    errors_.clear();
  }
}

}  // namespace
}  // namespace window_test
