/*
 * Builds real forms from resource text and checks the widgets, events, fonts and placement that
 * result. A form first binds its fields and handlers by name; ReadFormText then creates the
 * components, sets their properties, connects the events and runs OnCreate before it returns.
 * RecordingForm logs each handler call with its sender, which lets the tests compare the order of
 * events. The mistakes at the end of the file must raise EReadError with the line at fault.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <string>
#include <vector>

#include "app/classlib/extctrls.h"
#include "app/classlib/form_resource.h"
#include "app/classlib/spin.h"
#include "app/classlib/stdctrls.h"
#include "tests/classlib/test_form.h"

namespace {

// The main window's own layout, in small.
const char kResource[] = R"(object Form1: TForm1
  Left = 393
  Top = 303
  BorderIcons = [biSystemMenu]
  Caption = 'Form1 ＭＳ'
  ClientHeight = 285
  ClientWidth = 634
  Color = clBtnFace
  Font.Charset = SHIFTJIS_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'ＭＳ Ｐゴシック'
  Font.Style = []
  OldCreateOrder = False
  Position = poMainFormCenter
  Scaled = False
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 12
  object Image2: TImage
    Left = 98
    Top = 35
    Width = 74
    Height = 55
    AutoSize = True
  end
  object Button1: TButton
    Left = 8
    Top = 5
    Width = 75
    Height = 25
    Caption = 'Button1'
    TabOrder = 1
    OnClick = Button1Click
    object Inner: TImage
      Left = 1
      Top = 2
    end
  end
  object CheckBox1: TCheckBox
    Left = 96
    Top = 10
    Width = 97
    Height = 17
    Caption = 'Box Blur'
    TabOrder = 2
    OnClick = CheckBox1Click
  end
  object SpinEdit1: TSpinEdit
    Left = 192
    Top = 8
    Width = 44
    Height = 21
    MaxValue = 0
    MinValue = 0
    TabOrder = 0
    Value = 0
    OnChange = SpinEdit1Change
  end
end
)";

// Records which handler ran with which sender, and what the form held when OnCreate ran.
class RecordingForm : public TestForm {
 public:
  // The bindings must come before ReadFormText, which looks up each handler name, fills the bound
  // fields and calls FormCreate. A name not yet bound would raise there.
  RecordingForm() {
    BindComponent("Button1", Button1);
    BindComponent("SpinEdit1", SpinEdit1);
    BindHandler("FormCreate", &RecordingForm::FormCreate);
    BindHandler("Button1Click", [this](vcl::TObject* sender) { Record("Button1Click", sender); });
    BindHandler("CheckBox1Click",
                [this](vcl::TObject* sender) { Record("CheckBox1Click", sender); });
    BindHandler("SpinEdit1Change",
                [this](vcl::TObject* sender) { Record("SpinEdit1Change", sender); });
    ReadFormText(QString::fromUtf8(kResource), "Unit1.dfm");
  }

  void FormCreate(vcl::TObject* sender) {
    Record("FormCreate", sender);
    // Every component exists and has its properties when OnCreate runs.
    createSawSpinEdit = SpinEdit1 != nullptr &&
                        FindComponent<vcl::TCheckBox>("CheckBox1") != nullptr &&
                        FindComponent<vcl::TCheckBox>("CheckBox1")->Caption() == "Box Blur";
    // The change event is already connected at this point, so this call logs SpinEdit1Change right
    // after FormCreate. Both limits are 0 in the resource, yet 5 is accepted as a change.
    SpinEdit1->SetValue(5);
  }

  // Writes entries such as "Button1Click from Button1", taking the name from the sender itself, so
  // an event raised with the wrong sender shows up in the log.
  void Record(const std::string& handler, vcl::TObject* sender) {
    calls.push_back(handler +
                    (sender == nullptr ? "" : " from " + sender->objectName().toStdString()));
  }

  // Null until ReadFormText finds the component of the bound name. The controls are child widgets
  // in the form's tree and go with it, so these pointers must not be deleted.
  vcl::TButton* Button1 = nullptr;
  vcl::TSpinEdit* SpinEdit1 = nullptr;
  std::vector<std::string> calls;
  bool createSawSpinEdit = false;
};

TEST(Form, ReadsItsPropertiesAndComponentsFromTheResource) {
  RecordingForm form;
  EXPECT_EQ(form.Name(), "Form1");
  EXPECT_EQ(form.Caption(), QString::fromUtf8("Form1 ＭＳ"));
  EXPECT_EQ(form.ClientWidth(), 634);
  EXPECT_EQ(form.ClientHeight(), 285);
  EXPECT_EQ(form.Position(), vcl::TPosition::poMainFormCenter);
  // clBtnFace stands for the desktop's button colour, so the expected value comes from the
  // application palette rather than a fixed number.
  EXPECT_EQ(form.palette().color(QPalette::Window),
            QApplication::palette().color(QPalette::Button));
  EXPECT_TRUE(form.autoFillBackground());

  // BorderIcons lists biSystemMenu alone, which leaves the close button and takes away minimise
  // and maximise.
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

  // A negative Font.Height gives the character height in pixels, so -12 becomes a pixel size of
  // 12.
  EXPECT_EQ(form.font().pixelSize(), 12);
  // The font named in the resource must resolve to this installed one; the machine running the
  // test needs it.
  EXPECT_EQ(QFontInfo(form.font()).family(), "IPAPGothic");

  auto* image = form.FindComponent<vcl::TImage>("Image2");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->geometry(), QRect(98, 35, 74, 55));  // AutoSize leaves an empty picture's size
  EXPECT_TRUE(image->AutoSize());
  // The lookup matches class as well as name, so asking for a button called Image2 gives null
  // instead of a wrongly typed pointer.
  EXPECT_EQ(form.FindComponent<vcl::TButton>("Image2"), nullptr);  // of another class
  EXPECT_EQ(form.FindComponent<vcl::TImage>("Nothing"), nullptr);

  ASSERT_NE(form.Button1, nullptr);
  EXPECT_EQ(form.Button1->Caption(), "Button1");
  EXPECT_EQ(form.Button1->geometry(), QRect(8, 5, 75, 25));
  auto* inner = form.FindComponent<vcl::TImage>("Inner");
  ASSERT_NE(inner, nullptr);
  // A component nested in the resource becomes a child of the enclosing control, not of the form,
  // and its Left and Top count from that control.
  EXPECT_EQ(inner->parentWidget(), form.Button1);
  EXPECT_EQ(inner->pos(), QPoint(1, 2));

  // Creation order is stacking order: later controls lie above earlier ones.
  const QObjectList& children = form.children();
  const auto stackIndex = [&](const char* name) {
    return children.indexOf(form.FindComponent<vcl::TControl>(QString::fromUtf8(name)));
  };
  EXPECT_LT(stackIndex("Image2"), stackIndex("Button1"));
  EXPECT_LT(stackIndex("Button1"), stackIndex("CheckBox1"));
  EXPECT_LT(stackIndex("CheckBox1"), stackIndex("SpinEdit1"));

  // The focus chain follows TabOrder: spin edit, button, check box.
  QWidget* first = form.SpinEdit1->focusProxy();
  QWidget* second = first->nextInFocusChain();
  while (second->focusPolicy() == Qt::NoFocus) second = second->nextInFocusChain();
  EXPECT_EQ(second, form.Button1->focusProxy());
}

TEST(Form, RunsOnCreateOnceTheFormIsBuiltAndBindsEventsByName) {
  RecordingForm form;
  EXPECT_TRUE(form.createSawSpinEdit);
  // Both entries were logged inside the constructor, before the form was ever shown.
  EXPECT_EQ(form.calls,
            (std::vector<std::string>{"FormCreate from Form1", "SpinEdit1Change from SpinEdit1"}));

  // Drops the entries from construction, so the list below holds only the events raised from here
  // on.
  form.calls.clear();
  form.show();
  QTest::mouseClick(form.Button1->findChild<QPushButton*>(), Qt::LeftButton);
  // Ticking in code raises the event just as a click does, but only when the state changes. Of the
  // next three steps the first ticks, the second does nothing and the mouse click unticks, which
  // gives two CheckBox1Click entries.
  form.FindComponent<vcl::TCheckBox>("CheckBox1")->SetChecked(true);
  form.FindComponent<vcl::TCheckBox>("CheckBox1")->SetChecked(true);  // no change, no event
  QTest::mouseClick(form.FindComponent<vcl::TCheckBox>("CheckBox1")->findChild<QCheckBox*>(),
                    Qt::LeftButton);
  EXPECT_FALSE(form.FindComponent<vcl::TCheckBox>("CheckBox1")->Checked());
  // Clicking from code runs the same handler with the same sender as the mouse.
  form.Button1->Click();
  EXPECT_EQ(form.calls, (std::vector<std::string>{
                            "Button1Click from Button1", "CheckBox1Click from CheckBox1",
                            "CheckBox1Click from CheckBox1", "Button1Click from Button1"}));
}

TEST(Form, CentresItselfOnTheScreenWhenShown) {
  // The resource asks for poMainFormCenter, but this form was not made through the application as
  // its main form, and it is expected in the middle of the screen.
  RecordingForm form;
  form.show();
  const QRect screen = form.screen()->availableGeometry();
  // QRect::center rounds to whole pixels, so an exactly centred window may still differ by one.
  EXPECT_LE(std::abs(form.frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(form.frameGeometry().center().y() - screen.center().y()), 1);
  EXPECT_EQ(form.size(), QSize(634, 285));
}

// With no Position line the Left and Top of the resource decide where the window opens, unlike in
// the test above.
TEST(Form, KeepsItsDesignedPlaceWithoutAPosition) {
  TestForm form;
  form.ReadFormText("object F: TForm\n  Left = 30\n  Top = 40\n  ClientWidth = 50\nend", "f.dfm");
  form.show();
  EXPECT_EQ(form.pos(), QPoint(30, 40));
}

TEST(Form, JapaneseTextResolvesToAFontThatHasItsGlyphs) {
  RecordingForm form;
  const QFontMetrics metrics(form.font());
  // Every character here fits in one UTF-16 unit, so each can be looked up alone as a QChar.
  for (const char16_t c : std::u16string(u"ファイルは開けません。ゴシック")) {
    EXPECT_TRUE(metrics.inFont(QChar(c))) << static_cast<int>(c);
  }
}

TEST(Form, ResourceMistakesRaiseNamingTheLine) {
  struct Row {
    const char* name;
    const char* text;
    const char* message;
    // Set only in the last two rows, which test a bound field that the resource leaves out or
    // gives another class.
    bool bindsButtonField = false;
  };
  const Row rows[] = {
      {"unknown class", "object F: TForm\n  object X: TPanel\n  end\nend",
       "f.dfm, line 2: unknown class TPanel"},
      {"unknown control property",
       "object F: TForm\n  object B: TButton\n    Colour = 1\n  end\nend",
       "f.dfm, line 3: TButton has no property Colour"},
      {"unknown form property", "object F: TForm\n  Colour = 1\nend",
       "f.dfm, line 2: the form has no property Colour"},
      {"unknown handler", "object F: TForm\n  object B: TButton\n    OnClick = Nowhere\n  end\nend",
       "f.dfm, line 3: the form has no handler Nowhere"},
      {"wrong kind of value",
       "object F: TForm\n  object B: TButton\n    Caption = Button1\n  end\nend",
       "f.dfm, line 3: Caption needs a quoted string"},
      {"unknown colour", "object F: TForm\n  Color = clFuchsia\nend",
       "f.dfm, line 2: unknown colour clFuchsia"},
      {"unknown border icon", "object F: TForm\n  BorderIcons = [biRoll]\nend",
       "f.dfm, line 2: unknown border icon biRoll"},
      {"two of a name",
       "object F: TForm\n  object B: TButton\n  end\n  object B: TImage\n  end\nend",
       "f.dfm, line 4: a second component named B"},
      {"field without component", "object F: TForm\nend",
       "f.dfm, line 1: the resource has no component Field", true},
      {"field of another class", "object F: TForm\n  object Field: TImage\n  end\nend",
       "f.dfm, line 2: Field is a TImage, not the class of the form's field", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a new form, so nothing bound or created for one row can affect the next.
    TestForm form;
    vcl::TButton* field = nullptr;
    if (row.bindsButtonField) form.BindComponent("Field", field);
    try {
      form.ReadFormText(QString::fromUtf8(row.text), "f.dfm");
      ADD_FAILURE() << "no exception";
    } catch (const vcl::EReadError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

TEST(Form, AResourceThatCannotBeReadRaises) {
  TestForm form;
  // A path starting with ":/" names a file in Qt's built-in resources. A missing one raises the
  // same exception type as malformed text, so a caller can handle both in one place.
  EXPECT_THROW(form.ReadForm(":/no/such.dfm"), vcl::EReadError);
}

}  // namespace
