/*
 * Clicks the Qt check box inside a vcl::TCheckBox at points across its full bounds, and requires
 * each click to toggle the state and raise OnClick exactly once.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <QWidget>

#include "app/classlib/stdctrls.h"

namespace {

TEST(CheckBox, AClickAnywhereInsideItsBoundsTogglesItAndRaisesOnClickOnce) {
  struct Row {
    const char* where;
    QPoint point;
  };
  // The window's own box: 97 x 17, captioned "Box Blur", which is far narrower.
  const Row rows[] = {
      {"on the mark", {6, 8}},
      {"on the caption", {30, 8}},
      {"right of the caption", {90, 8}},
      {"the top-right corner", {96, 0}},
      {"the bottom-right corner", {96, 16}},
  };
  QWidget form;
  auto* box = new vcl::TCheckBox(&form);
  box->SetBounds(96, 10, 97, 17);
  box->SetCaption(QStringLiteral("Box Blur"));
  int clicks = 0;
  box->OnClick = [&](vcl::TObject*) { ++clicks; };
  form.show();
  auto* shown = box->findChild<QCheckBox*>();
  ASSERT_NE(shown, nullptr);

  // The box is not reset between rows, so the expected state alternates from one click to the
  // next.
  bool ticked = false;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.where);
    const int before = clicks;
    // The points are relative to the inner check box, not the form; with bounds of 97 x 17 the
    // last pixel inside is (96, 16).
    QTest::mouseClick(shown, Qt::LeftButton, {}, row.point);
    ticked = !ticked;
    EXPECT_EQ(box->Checked(), ticked);
    EXPECT_EQ(clicks, before + 1);
  }
}

}  // namespace
