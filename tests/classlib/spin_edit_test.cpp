/*
 * Drives a spin edit control through typed keys, arrow buttons and program calls, and checks both
 * the text it ends with and the value read at each OnChange. A table of inputs runs on a shown
 * window, while smaller tests take parsing, clamping and raising before a window exists. The last
 * test feeds hand-made key events with invented time stamps to a deliberately slow OnChange, so
 * that stale repeats of a held key can be told from fresh ones. Where a test sets a starting
 * value, it attaches the handler afterwards, because setting a value raises OnChange too.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

#include "app/classlib/spin.h"

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// One thing done to the field, the way a user or the program does it.
struct Input {
  // The kind decides which other member is read: text for Type and SetText, key for Key, value for
  // SetValue, and none for the two buttons.
  enum class Kind { Type, Key, UpButton, DownButton, SetText, SetValue } kind;
  QString text;
  Qt::Key key = Qt::Key_unknown;
  std::int32_t value = 0;
};
Input Typed(const QString& text) { return {Input::Kind::Type, text}; }
Input Pressed(Qt::Key key) { return {Input::Kind::Key, {}, key}; }
Input UpArrow() { return {Input::Kind::UpButton, {}}; }
Input DownArrow() { return {Input::Kind::DownButton, {}}; }
Input SetText(const QString& text) { return {Input::Kind::SetText, text}; }
// Aggregate members are filled in order, so the unused key has to be spelled out to reach value.
Input SetValue(std::int32_t value) { return {Input::Kind::SetValue, {}, Qt::Key_unknown, value}; }

struct SpinCase {
  const char* name;
  QString startText;
  // Like the main window's handler: a negative value is set back to 0 from inside OnChange.
  bool resetNegatives;
  // Run in order on one control that starts with startText, so each input builds on what the one
  // before it left.
  std::vector<Input> inputs;
  QString expectedText;
  std::vector<std::int32_t> expectedValuesSeen;  // Value() at each OnChange, in order
};

// Failures name the row, not its bytes.
void PrintTo(const SpinCase& row, std::ostream* out) { *out << row.name; }

// Must stay above kCases, which uses it during static initialisation. Taking the separator from
// the default locale lets the row that types it pass whatever the machine's locale is.
const QString kDecimalPoint = QLocale().decimalPoint();

// MinValue is 0 in these rows, and a text that is no integer reads as it. Typing "-3" therefore
// gives 0 for the lone minus and then -3. With resetNegatives the handler answers that -3 with
// SetValue(0), which raises OnChange again inside the first call: 0, -3, 0.
const SpinCase kCases[] = {
    {"typing 12 raises once per character", "", false, {Typed("12")}, "12", {1, 12}},
    {"a lone minus reads as MinValue", "", false, {Typed("-3")}, "-3", {0, -3}},
    {"minus then 3 is set back to 0 by the handler, nested",
     "",
     true,
     {Typed("-"), Typed("3")},
     "0",
     {0, -3, 0}},
    {"letters and spaces are rejected", "", false, {Typed("a1 b2x")}, "12", {1, 12}},
    {"plus and the decimal separator are accepted",
     "",
     false,
     {Typed("+7" + kDecimalPoint)},
     "+7" + kDecimalPoint,
     {0, 7, 0}},
    {"backspace is an edit", "12", false, {Typed("\b")}, "1", {1}},
    {"emptying the field reads as MinValue", "7", false, {Typed("\b")}, "", {0}},
    {"up key and up arrow add one each", "5", false, {Pressed(Qt::Key_Up), UpArrow()}, "7", {6, 7}},
    {"down key and down arrow go below zero without limits",
     "1",
     false,
     {Pressed(Qt::Key_Down), DownArrow()},
     "-1",
     {0, -1}},
    {"stepping down from 0 is set back to 0 by the handler",
     "0",
     true,
     {DownArrow()},
     "0",
     {-1, 0}},
    {"stepping up from a text that is no number starts at MinValue",
     "-",
     false,
     {UpArrow()},
     "1",
     {1}},
    {"stepping up from the largest value stays there",
     QString::number(kMax),
     false,
     {UpArrow(), Pressed(Qt::Key_Up)},
     QString::number(kMax),
     {}},
    {"stepping down from the smallest value stays there",
     QString::number(kMin),
     false,
     {DownArrow(), Pressed(Qt::Key_Down)},
     QString::number(kMin),
     {}},
    {"setting the same text or value raises nothing",
     "5",
     false,
     {SetText("5"), SetValue(5)},
     "5",
     {}},
    {"setting a new text or value raises once each",
     "5",
     false,
     {SetText("-"), SetValue(-8)},
     "-8",
     {0, -8}},
};

class SpinEditTable : public testing::TestWithParam<SpinCase> {};

TEST_P(SpinEditTable, TextAndChangesFollowTheInput) {
  const SpinCase& row = GetParam();
  QWidget window;
  auto* spin = new vcl::TSpinEdit(&window);
  spin->SetBounds(0, 0, 44, 21);
  spin->SetText(row.startText);
  std::vector<std::int32_t> seen;
  spin->OnChange = [&](vcl::TObject* sender) {
    EXPECT_EQ(sender, spin);
    // The value is recorded before the reset, so the outer change comes ahead of the nested one in
    // the list. The nested call sees 0, which is not negative, and the recursion ends there.
    seen.push_back(spin->Value());
    if (row.resetNegatives && spin->Value() < 0) spin->SetValue(0);
  };
  window.show();
  spin->Editor()->setFocus();
  // Puts the cursor after the last character with nothing selected, so that typing appends and a
  // backspace takes one character: "12" becomes "1" and not an empty field.
  spin->Editor()->end(false);

  for (const Input& input : row.inputs) {
    switch (input.kind) {
      case Input::Kind::Type:
        // Sends a separate key click for each character, which is why "12" is expected to raise
        // two changes.
        QTest::keyClicks(spin->Editor(), input.text);
        break;
      case Input::Kind::Key:
        QTest::keyClick(spin->Editor(), input.key);
        break;
      case Input::Kind::UpButton:
        QTest::mouseClick(spin->UpButton(), Qt::LeftButton);
        break;
      case Input::Kind::DownButton:
        QTest::mouseClick(spin->DownButton(), Qt::LeftButton);
        break;
      case Input::Kind::SetText:
        spin->SetText(input.text);
        break;
      case Input::Kind::SetValue:
        spin->SetValue(input.value);
        break;
    }
  }
  EXPECT_EQ(spin->Text(), row.expectedText);
  EXPECT_EQ(seen, row.expectedValuesSeen);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SpinEditTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SpinCase>& param) {
                           // Test names may hold only ASCII letters, digits and underscores, and
                           // must be unique within the suite. "backspace is an edit" becomes
                           // "backspace_is_an_edit", so two rows must not differ in punctuation
                           // alone.
                           std::string name = param.param.name;
                           for (char& c : name) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can have.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(SpinEditValue, ParsesDecimalIntegersAndReadsAnythingElseAsMinValue) {
  struct Row {
    const char* text;
    std::int32_t expected;
  };
  // The int32 limits themselves parse, and one step past either end falls back to MinValue. That
  // is -5 here, which keeps the fallback apart from the real 0 that "-0" must give.
  const Row rows[] = {
      {"12", 12},
      {"+12", 12},
      {"-12", -12},
      {"007", 7},
      {"-0", 0},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      {"2147483648", -5},
      {"-2147483649", -5},
      {"", -5},
      {"-", -5},
      {"+", -5},
      {"1.5", -5},
      {" 5", -5},
      {"5 ", -5},
      {"0x10", -5},
      {"1e3", -5},
      {"abc", -5},
      {"1,000", -5},
      {"٣", -5},
      {"+-5", -5},
      {"100", 100},  // reading does not clamp
  };
  vcl::TSpinEdit spin(nullptr);
  spin.SetMinValue(-5);
  spin.SetMaxValue(50);
  for (const Row& row : rows) {
    // One row holds a digit from outside ASCII, so the bytes have to be decoded as UTF-8.
    spin.SetText(QString::fromUtf8(row.text));
    EXPECT_EQ(spin.Value(), row.expected) << "text \"" << row.text << "\"";
  }
}

TEST(SpinEditValue, SettingClampsOnlyWhenTheLimitsDiffer) {
  vcl::TSpinEdit spin(nullptr);
  spin.SetValue(-7);  // the limits start equal (0, 0): none
  EXPECT_EQ(spin.Text(), "-7");
  // Once the limits are -5 and 50, the same -7 that was kept above is raised to -5, and kMax is
  // cut down to 50.
  spin.SetMinValue(-5);
  spin.SetMaxValue(50);
  spin.SetValue(-7);
  EXPECT_EQ(spin.Text(), "-5");
  spin.SetValue(kMax);
  EXPECT_EQ(spin.Text(), "50");
  // A step obeys the upper limit as well: 50 + 1 would be past it, so the text stays.
  spin.StepUp();
  EXPECT_EQ(spin.Text(), "50");
}

TEST(SpinEditValue, ChangesBeforeTheControlHasAWindowRaiseAtOnce) {
  QWidget window;
  auto* spin = new vcl::TSpinEdit(&window);
  EXPECT_EQ(spin->Text(), "0");
  std::vector<std::int32_t> seen;
  spin->OnChange = [&](vcl::TObject*) { seen.push_back(spin->Value()); };
  // Guards the premise: if the native window already existed, the checks below would say nothing
  // about the time before it.
  ASSERT_FALSE(spin->testAttribute(Qt::WA_WState_Created));
  spin->SetValue(5);
  EXPECT_EQ(seen, std::vector<std::int32_t>{5});
  spin->SetValue(5);
  EXPECT_EQ(seen, std::vector<std::int32_t>{5});
}

// A press of Up or Down as the window system delivers it: stamped (milliseconds on its clock)
// when it was sent, and marked when it is a held key's repeat.
struct KeyPress {
  Qt::Key key;
  bool autoRepeat;
  quint64 stamp;
};

struct RepeatCase {
  const char* name;
  std::vector<KeyPress> presses;  // all already queued, each handled after the one before
  std::vector<std::int32_t> expectedValuesSeen;
};

// Far longer than any step takes, even on a loaded machine.
constexpr quint64 kLater = 1'000'000'000;

TEST(SpinEditKeyRepeat, RepeatsSentWhileAStepWasRunningAreDroppedOtherPressesNever) {
  // Each OnChange takes at least this long, so a press stamped less than this after the one
  // that ran it was sent while the step was running.
  constexpr int kActionMs = 20;
  // In the second row the press at 1000 steps from 5 to 4 and the repeat at kLater to 3. The
  // repeat at kLater + 1 falls within that step's 20 ms and is dropped, and the one at 2 * kLater
  // steps to 2. In the last row the first repeat steps because no step ran before it.
  const std::vector<RepeatCase> cases = {
      {"repeats sent during the step are dropped; the first one sent after it steps",
       {{Qt::Key_Up, false, 1000},
        {Qt::Key_Up, true, 1000},
        {Qt::Key_Up, true, 1005},
        {Qt::Key_Up, true, 1000 + kActionMs - 1},
        {Qt::Key_Up, true, kLater}},
       {6, 7}},
      {"a held key steps once for each repeat that did not wait",
       {{Qt::Key_Down, false, 1000},
        {Qt::Key_Down, true, kLater},
        {Qt::Key_Down, true, kLater + 1},
        {Qt::Key_Down, true, 2 * kLater}},
       {4, 3, 2}},
      {"presses that are not repeats are never dropped",
       {{Qt::Key_Up, false, 1000}, {Qt::Key_Up, false, 1001}, {Qt::Key_Down, false, 1002}},
       {6, 7, 6}},
      {"a repeat that waited behind a press that is not one is dropped too",
       {{Qt::Key_Up, true, 1000}, {Qt::Key_Up, false, 5000}, {Qt::Key_Up, true, 5001}},
       {6, 7}},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* spin = new vcl::TSpinEdit(&window);
    spin->SetBounds(0, 0, 44, 21);
    spin->SetValue(5);
    std::vector<std::int32_t> seen;
    spin->OnChange = [&](vcl::TObject*) {
      seen.push_back(spin->Value());
      // sleep_for waits at least the time given, so a step can take longer than kActionMs but not
      // less. The expected drops rely on that lower bound.
      std::this_thread::sleep_for(std::chrono::milliseconds(kActionMs));
    };
    window.show();
    spin->Editor()->setFocus();

    for (const KeyPress& press : c.presses) {
      // Built by hand because the test needs to choose the auto-repeat flag and the time stamp
      // itself.
      QKeyEvent event(QEvent::KeyPress, press.key, Qt::NoModifier, QString(), press.autoRepeat);
      event.setTimestamp(press.stamp);
      // sendEvent returns only after the event is handled, sleep included, so the presses arrive
      // one after another as if they had waited in a queue.
      QApplication::sendEvent(spin->Editor(), &event);
    }
    EXPECT_EQ(seen, c.expectedValuesSeen);
  }
}

}  // namespace
