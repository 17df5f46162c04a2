#pragma once
// A form read from text given by the test, with the binding calls opened up so that each
// test offers its own fields and handlers.

#include "app/classlib/forms.h"

class TestForm : public vcl::TForm {
 public:
  using TForm::BindComponent;
  using TForm::BindHandler;
  using TForm::ReadForm;
  using TForm::ReadFormText;
};
