#pragma once
// The spin edit: a one-line integer field with up and down arrow buttons.
//
// It keeps text, not a number: Value() parses the text each time it is read, so the field
// can hold "", "-" or "+" while the user types. Every change of the text, typed, stepped or
// set from code, raises OnChange synchronously, before the call that changed it returns;
// setting the text it already has raises nothing. A handler may set Value from inside
// OnChange: that raises a nested OnChange at once.

#include <cstdint>

#include "app/classlib/controls.h"

class QAbstractButton;
class QLineEdit;

namespace vcl {

class TSpinEdit : public TControl {
 public:
  explicit TSpinEdit(QWidget* parent);

  // The text as a decimal integer: an optional sign and digits, within 32 bits. Any other
  // text ("", "-", "1.5", out of range) reads as MinValue. The text is not clamped.
  std::int32_t Value() const;
  // Writes the decimal text of `value`, clamped to MinValue..MaxValue unless the two are
  // equal, which means no limits.
  void SetValue(std::int32_t value);

  std::int32_t MinValue() const { return minValue_; }
  std::int32_t MaxValue() const { return maxValue_; }
  void SetMinValue(std::int32_t minValue) { minValue_ = minValue; }
  void SetMaxValue(std::int32_t maxValue) { maxValue_ = maxValue; }

  QString Text() const;
  // Raises OnChange when `text` differs from the current text.
  void SetText(const QString& text);

  // What the arrow buttons and the Up and Down keys do: Value() + 1 and Value() - 1,
  // saturating at the ends of the 32-bit range instead of wrapping, then clamped as
  // SetValue does.
  void StepUp();
  void StepDown();

  // The parts, for tests that type and click as a user does.
  QLineEdit* Editor() const { return editor_; }
  QAbstractButton* UpButton() const { return upButton_; }
  QAbstractButton* DownButton() const { return downButton_; }

  bool TabStop() const override { return true; }
  bool ReadProperty(const TResourceProperty& property, const THandlerTable& handlers) override;

  // Raised after every change of the text.
  TNotifyEvent OnChange;

 private:
  void Step(std::int64_t delta);
  std::int32_t Clamped(std::int64_t value) const;
  void resizeEvent(QResizeEvent* event) override;

  QLineEdit* editor_;
  QAbstractButton* upButton_;
  QAbstractButton* downButton_;
  std::int32_t minValue_ = 0;
  std::int32_t maxValue_ = 0;
};

}  // namespace vcl
