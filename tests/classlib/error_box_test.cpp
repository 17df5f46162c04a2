#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <new>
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
  vcl::RaiseEvent([](vcl::TObject*) { throw std::bad_alloc(); }, &sender);
  vcl::RaiseEvent([](vcl::TObject*) { throw 42; }, &sender);
  EXPECT_EQ(messages, (std::vector<std::string>{"cannot open", "plain", "メモリが足りません",
                                                "Unknown exception"}));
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

// What the standard error box showed for an exception that left a handler.
struct ShownBox {
  bool shown = false;
  QString title, text;
  Qt::TextFormat format = Qt::AutoText;  // how the label with the text draws it
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QString family;
};

ShownBox BoxFor(const std::string& message) {
  ShownBox seen;
  // The box is modal: inspect and close it from inside its own event loop.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen = {true, box->windowTitle(), box->text(), Qt::AutoText, box->icon(), box->standardButtons(),
            QFontInfo(box->font()).family()};
    for (const QLabel* label : box->findChildren<QLabel*>()) {
      if (label->text() == box->text()) seen.format = label->textFormat();
    }
    box->button(QMessageBox::Ok)->click();
  });
  // Returning at all is the program going on after the box.
  vcl::RaiseEvent([&](vcl::TObject*) { throw vcl::Exception(message); }, nullptr);
  return seen;
}

TEST_F(ExceptionGuard, WithoutOnExceptionShowsTheStandardErrorBox) {
  vcl::Application->SetTitle("Box title");
  const ShownBox seen = BoxFor("ファイル x は開けません");
  vcl::Application->SetTitle({});

  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, "Box title");
  EXPECT_EQ(seen.text, QString::fromUtf8("ファイル x は開けません."));
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, QMessageBox::Ok);
  EXPECT_EQ(seen.family, "IPAPGothic");
}

// A folder's name is part of a file error's message, and folder names may hold anything.
TEST_F(ExceptionGuard, TheErrorBoxShowsMarkupInAMessageAsItIs) {
  const std::string message = "ファイル /tmp/<h1>big</h1>&lt;/PenguinsB.bmp は開けません。 x ";
  const ShownBox seen = BoxFor(message);

  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.text, QString::fromStdString(message));
  EXPECT_EQ(seen.format, Qt::PlainText);
}

}  // namespace
