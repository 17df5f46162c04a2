#pragma once
// Push button and check box.

#include "app/classlib/controls.h"

class QCheckBox;
class QPushButton;

namespace vcl {

class TButton : public TControl {
 public:
  explicit TButton(QWidget* parent);

  QString Caption() const;
  void SetCaption(const QString& caption);

  // Presses the button from code: raises OnClick as a user's press does.
  void Click();

  bool TabStop() const override { return true; }
  bool ReadProperty(const TResourceProperty& property, const THandlerTable& handlers) override;

  // Raised when the button is pressed (mouse, keyboard or Click()).
  TNotifyEvent OnClick;

 private:
  void resizeEvent(QResizeEvent* event) override;
  QPushButton* button_;
};

class TCheckBox : public TControl {
 public:
  explicit TCheckBox(QWidget* parent);

  QString Caption() const;
  void SetCaption(const QString& caption);

  bool Checked() const;
  // Changing the tick raises OnClick, as a click does; setting the tick it already has
  // raises nothing.
  void SetChecked(bool checked);

  bool TabStop() const override { return true; }
  bool ReadProperty(const TResourceProperty& property, const THandlerTable& handlers) override;

  // Raised whenever the tick changes, by the user or by SetChecked.
  TNotifyEvent OnClick;

 private:
  void resizeEvent(QResizeEvent* event) override;
  QCheckBox* box_;
};

}  // namespace vcl
