#pragma once
// The program's only window: "PenguinsB.bmp" on the left, its blurred copy on the right,
// both redrawn from the file whenever the button is pressed, the filter is switched or the
// radius changes.

#include "app/classlib/forms.h"

namespace vcl {
class TButton;
class TCheckBox;
class TImage;
class TSpinEdit;
}  // namespace vcl

class TForm1 : public vcl::TForm {
 public:
  // Builds the window from its form resource; the resource's OnCreate already runs the
  // first blur-and-show action.
  TForm1();

  // Made by the form resource; the form owns them.
  vcl::TImage* Image2 = nullptr;  // the blurred copy
  vcl::TImage* Image1 = nullptr;  // the image as decoded
  vcl::TButton* Button1 = nullptr;
  vcl::TCheckBox* CheckBox1 = nullptr;  // ticked: the three-pass blur; else the running sum
  vcl::TSpinEdit* SpinEdit1 = nullptr;  // the radius

  void FormCreate(vcl::TObject* Sender);
  // The blur-and-show action; the other handlers call it with no sender.
  void Button1Click(vcl::TObject* Sender);
  void CheckBox1Click(vcl::TObject* Sender);
  void SpinEdit1Change(vcl::TObject* Sender);
};

// The main window, once the application object has made it.
extern TForm1* Form1;
