/*
 * Checks what becomes of an exception that leaves an event handler. vcl::RaiseEvent catches it and
 * hands it to the application's OnException when one is set; otherwise a modal error box shows the
 * message, with a full stop added where MessageWithFullStop calls for one. The application object
 * is shared by the tests, so what a test sets on it has to be put back afterwards.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/classlib/error_box.h"
#include "app/classlib/event_guard.h"
#include "app/classlib/forms.h"
#include "app/classlib/spin.h"
#include "app/rtl/sysutils.h"

namespace {

TEST(MessageWithFullStop, AddsAStopOnlyAfterACharacterThatSortsAfterIt) {
  struct Row {
    const char* message;
    const char* shown;
  };
  const Row rows[] = {
      {"abc", "abc."},
      {"abc.", "abc."},
      {"", ""},
      {"done!", "done!"},  // "!" sorts before "."
      {"a-", "a-"},        // so does "-"
      {"a/", "a/."},       // "/" sorts right after "."
      {"9", "9."},
      {"開けません。", "開けません。."},  // the ideographic full stop is not "."
      {"ファイル C:\\x は開けません。 No such file ",
       "ファイル C:\\x は開けません。 No such file "},
      {"line\n", "line\n"},
      {"face 😀", "face 😀."},  // a character outside the basic plane
  };
  for (const Row& row : rows) {
    EXPECT_EQ(vcl::MessageWithFullStop(QString::fromUtf8(row.message)),
              QString::fromUtf8(row.shown))
        << row.message;
  }
}

// Restores the application object's seam whatever a test leaves in it.
class ExceptionGuard : public testing::Test {
 protected:
  void TearDown() override { vcl::Application->OnException = nullptr; }
};

TEST_F(ExceptionGuard, HandsTheExceptionAndSenderToOnException) {
  std::vector<std::string> messages;
  vcl::TObject sender;
  vcl::Application->OnException = [&](vcl::TObject* from, const std::exception& e) {
    EXPECT_EQ(from, &sender);
    messages.push_back(e.what());
  };
  vcl::RaiseEvent([](vcl::TObject*) { throw vcl::EFOpenError("cannot open"); }, &sender);
  vcl::RaiseEvent([](vcl::TObject*) { throw std::runtime_error("plain"); }, &sender);
  // An int is not a std::exception and has no message of its own, so the handler receives one
  // reading "Unknown exception".
  vcl::RaiseEvent([](vcl::TObject*) { throw 42; }, &sender);
  EXPECT_EQ(messages, (std::vector<std::string>{"cannot open", "plain", "Unknown exception"}));
}

TEST_F(ExceptionGuard, AnExceptionInANestedChangeEndsOnlyTheNestedHandler) {
  std::vector<std::string> log;
  vcl::Application->OnException = [&](vcl::TObject*, const std::exception& e) {
    log.push_back(std::string("caught ") + e.what());
  };
  vcl::TSpinEdit spin(nullptr);
  // Setting -1 runs this handler, which sets 0 and so runs it again before the first run has
  // finished. The second run throws, and the exception is caught around that inner event alone, so
  // SetValue(0) returns normally and the outer run logs its line. Hence "caught inner" comes
  // first.
  spin.OnChange = [&](vcl::TObject*) {
    if (spin.Value() < 0) {
      spin.SetValue(0);
      log.push_back("outer went on");
    } else {
      throw vcl::Exception("inner");
    }
  };
  spin.SetValue(-1);
  EXPECT_EQ(log, (std::vector<std::string>{"caught inner", "outer went on"}));
}

TEST_F(ExceptionGuard, WithoutOnExceptionShowsTheStandardErrorBox) {
  vcl::Application->SetTitle("Box title");
  // The values are copied out while the box is open, because they are checked only after it has
  // closed.
  struct Seen {
    bool box = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString family;
  } seen;
  // The box is modal: inspect and close it from inside its own event loop.
  QTimer::singleShot(0, [&] {
    // The timer must be set before the event is raised, since RaiseEvent does not return until the
    // box is closed.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen = {true,        box->windowTitle(),     box->text(),
            box->icon(), box->standardButtons(), QFontInfo(box->font()).family()};
    box->button(QMessageBox::Ok)->click();
  });
  // Returning at all is the program going on after the box.
  vcl::RaiseEvent([](vcl::TObject*) { throw vcl::Exception("ファイル x は開けません"); }, nullptr);
  // TearDown resets only OnException, so the title is cleared here.
  vcl::Application->SetTitle({});

  ASSERT_TRUE(seen.box);
  EXPECT_EQ(seen.title, "Box title");
  // The message ends in a kana, which sorts after ".", so the box adds the stop.
  EXPECT_EQ(seen.text, QString::fromUtf8("ファイル x は開けません."));
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, QMessageBox::Ok);
  // This holds only where the IPAPGothic font is installed.
  EXPECT_EQ(seen.family, "IPAPGothic");
}

}  // namespace
