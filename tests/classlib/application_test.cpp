#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "app/classlib/forms.h"
#include "app/rtl/sysutils.h"
#include "tests/classlib/test_form.h"

namespace {

// A main form whose OnCreate fails, as the program's does when its image file is missing.
class FailingStartForm : public TestForm {
 public:
  FailingStartForm() {
    BindHandler("FormCreate", [](vcl::TObject*) { throw vcl::EFOpenError("cannot open"); });
    ReadFormText("object Main: TForm\n  ClientWidth = 100\n  OnCreate = FormCreate\nend",
                 "main.dfm");
  }
};

TEST(Application, ShowsAStartUpErrorBeforeTheWindowThenRunsUntilTheWindowCloses) {
  FailingStartForm* form = nullptr;
  int boxes = 0;
  bool formMadeDuringBox = false;
  bool formVisibleDuringBox = true;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++boxes;
      // The form is still being made (CreateForm has not returned), so it is found among
      // the top-level widgets rather than through the application.
      const QWidgetList windows = QApplication::topLevelWidgets();
      const auto made = std::find_if(windows.begin(), windows.end(), [](QWidget* window) {
        return dynamic_cast<FailingStartForm*>(window) != nullptr;
      });
      formMadeDuringBox = made != windows.end();
      formVisibleDuringBox = formMadeDuringBox && (*made)->isVisible();
      box->button(QMessageBox::Ok)->click();
    }
  });
  vcl::Application->CreateForm(form);
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(formMadeDuringBox);
  EXPECT_FALSE(formVisibleDuringBox);
  ASSERT_EQ(vcl::Application->MainForm(), form);
  EXPECT_FALSE(form->isVisible());

  bool visibleInLoop = false;
  bool stuck = false;
  QObject scope;
  QTimer::singleShot(0, &scope, [&] {
    visibleInLoop = form->isVisible();
    form->close();
  });
  QTimer::singleShot(5000, &scope, [&] {
    stuck = true;
    QApplication::quit();
  });
  vcl::Application->Run();
  EXPECT_TRUE(visibleInLoop);
  EXPECT_FALSE(stuck);
  EXPECT_EQ(vcl::Application->MainForm(), nullptr);
}

}  // namespace
