// What typing into and stepping the radius field does: the text the field ends with and the
// radius of every blur-and-show action that the input ran.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/classlib/extctrls.h"
#include "app/classlib/spin.h"
#include "tests/ui/window_fixture.h"
#include "ui/Unit1.h"

namespace window_test {
namespace {

// Records, for every action that draws the right picture, the radius in the field at that
// moment, which is the radius the action read: the action gives the picture a new bitmap
// once, after the empty one that clearing leaves. The picture's own change handler (which
// sizes the control) still runs first.
class ActionRadii {
 public:
  explicit ActionRadii(TForm1& form)
      : picture_(*form.Image2->Picture()), shown_(picture_.OnChange) {
    picture_.OnChange = [this, &form] {
      shown_();
      const bool empty = picture_.Empty();
      if (wasEmpty_ && !empty) radii.push_back(form.SpinEdit1->Value());
      wasEmpty_ = empty;
    };
  }
  ~ActionRadii() { picture_.OnChange = shown_; }
  ActionRadii(const ActionRadii&) = delete;
  ActionRadii& operator=(const ActionRadii&) = delete;

  std::vector<std::int32_t> radii;

 private:
  vcl::TPicture& picture_;
  std::function<void()> shown_;
  bool wasEmpty_ = false;
};

using Input = std::function<void(vcl::TSpinEdit&)>;

Input Type(const char* keys) {
  return [keys](vcl::TSpinEdit& field) { QTest::keyClicks(field.Editor(), keys); };
}
Input Press(Qt::Key key) {
  return [key](vcl::TSpinEdit& field) { QTest::keyClick(field.Editor(), key); };
}
Input ClickUpArrow() {
  return [](vcl::TSpinEdit& field) { field.UpButton()->click(); };
}
Input ClickDownArrow() {
  return [](vcl::TSpinEdit& field) { field.DownButton()->click(); };
}

struct RadiusCase {
  const char* name;
  const char* startText;  // set (running its own action) before the input is recorded
  Input input;
  const char* expectedText;
  std::vector<std::int32_t> expectedRadii;
};

class SpinEditRadiusTest : public WindowTest {};

TEST_F(SpinEditRadiusTest, InputGivesTheFieldTextAndTheRadiiTheActionRanWith) {
  const std::vector<RadiusCase> cases = {
      {"typing 12 draws for 1, then for 12", "", Type("12"), "12", {1, 12}},
      {"typing -3 into an empty field: '-' reads as 0, then -3 resets to 0",
       "",
       Type("-3"),
       "0",
       {0, 0}},
      {"a lone minus reads as 0", "", Type("-"), "-", {0}},
      {"emptying the field reads as 0", "7", Press(Qt::Key_Backspace), "", {0}},
      {"a letter is refused", "5", Type("a"), "5", {}},
      {"the up arrow adds 1", "4", ClickUpArrow(), "5", {5}},
      {"the Up key adds 1", "4", Press(Qt::Key_Up), "5", {5}},
      {"the down arrow at 0 resets to 0 and draws once", "0", ClickDownArrow(), "0", {0}},
      {"the Down key at 0 resets to 0 and draws once", "0", Press(Qt::Key_Down), "0", {0}},
      {"the up arrow at the largest radius stays there",
       "2147483647",
       ClickUpArrow(),
       "2147483647",
       {}},
      {"the Up key at the largest radius stays there",
       "2147483647",
       Press(Qt::Key_Up),
       "2147483647",
       {}},
  };
  WriteImage(NoisePicture(23, 17, 3));
  const auto form = OpenWindow();
  vcl::TSpinEdit& field = *form->SpinEdit1;

  for (const RadiusCase& c : cases) {
    SCOPED_TRACE(c.name);
    field.SetText(QString::fromUtf8(c.startText));
    ActionRadii actions(*form);

    c.input(field);

    EXPECT_EQ(field.Text().toStdString(), c.expectedText);
    EXPECT_EQ(actions.radii, c.expectedRadii);
    // Whatever ran last drew with the radius the field reads now.
    EXPECT_TRUE(
        SamePixels(Shown(*form->Image2), Framed(RunningSumPixels(ImagePath(), field.Value()))));
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(SpinEditRadiusTest, HeldUpKeyRepeatsThatWaitedBehindAnActionAreDropped) {
  // Every repeat here is stamped in the millisecond of the press, so it was sent while the
  // press's action ran, however short; the last is stamped long after.
  struct Press {
    bool autoRepeat;
    quint64 stamp;
  };
  const Press presses[] = {{false, 5000}, {true, 5000}, {true, 5000},
                           {false, 5000}, {true, 5000}, {true, 1'000'000'000}};
  WriteImage(NoisePicture(23, 17, 4));
  const auto form = OpenWindow();
  vcl::TSpinEdit& field = *form->SpinEdit1;
  form->show();
  field.Editor()->setFocus();
  ActionRadii actions(*form);

  for (const Press& press : presses) {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), press.autoRepeat);
    event.setTimestamp(press.stamp);
    QApplication::sendEvent(field.Editor(), &event);
  }

  // One action for each press that is not a repeat, and one for the late repeat.
  EXPECT_EQ(actions.radii, (std::vector<std::int32_t>{6, 7, 8}));
  EXPECT_EQ(field.Text().toStdString(), "8");
  EXPECT_TRUE(
      SamePixels(Shown(*form->Image2), Framed(RunningSumPixels(ImagePath(), field.Value()))));
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace window_test
