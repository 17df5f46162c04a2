#include "app/classlib/spin.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <limits>

#include "app/classlib/event_guard.h"
#include "app/classlib/form_resource.h"
#include "app/classlib/key_repeat.h"

namespace vcl {

namespace {

constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();

// Characters that typing may put into the field. Everything below a space (backspace, the
// control keys of cut, copy and paste) passes too, except Return; pasted text is not looked
// at, as with a plain edit.
bool IsAcceptedCharacter(QChar c) {
  if (c < QChar(u' ')) return c != u'\r' && c != u'\n';
  if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-') return true;
  return QLocale().decimalPoint() == QString(c);
}

bool AreAcceptedCharacters(const QString& text) {
  return std::all_of(text.begin(), text.end(), IsAcceptedCharacter);
}

// The text field of the spin edit: filters typed characters and turns Up and Down into steps;
// a held key's repeats that arrive while a step's OnChange is still running are dropped.
class SpinField : public QLineEdit {
 public:
  SpinField(QWidget* parent, std::function<void(int)> step)
      : QLineEdit(parent), step_(std::move(step)) {}

 private:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
      const int delta = event->key() == Qt::Key_Up ? 1 : -1;
      repeatGate_.Run(*event, [this, delta] { step_(delta); });
      return;
    }
    if (!AreAcceptedCharacters(event->text())) {
      event->accept();  // swallowed, with the beep a refused key gets
      QApplication::beep();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }

  // Text composed by an input method is typing too.
  void inputMethodEvent(QInputMethodEvent* event) override {
    if (!AreAcceptedCharacters(event->commitString())) {
      event->accept();
      return;
    }
    QLineEdit::inputMethodEvent(event);
  }

  std::function<void(int)> step_;
  TKeyRepeatGate repeatGate_;
};

QToolButton* MakeArrowButton(QWidget* parent, Qt::ArrowType arrow) {
  auto* button = new QToolButton(parent);
  button->setArrowType(arrow);
  button->setFocusPolicy(Qt::NoFocus);
  // Held down, a button keeps stepping; the repeat timer is Qt's.
  button->setAutoRepeat(true);
  return button;
}

}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : TControl(parent),
      editor_(new SpinField(this, [this](int delta) { Step(delta); })),
      upButton_(MakeArrowButton(this, Qt::UpArrow)),
      downButton_(MakeArrowButton(this, Qt::DownArrow)) {
  editor_->setText(QStringLiteral("0"));
  setFocusProxy(editor_);
  // `textEdited` comes from the user's edits only; changes made from code raise OnChange
  // in SetText, directly, so that a handler's own change raises its nested OnChange before
  // SetText returns, with no Qt code between the two handlers.
  QObject::connect(editor_, &QLineEdit::textEdited, this, [this] { RaiseEvent(OnChange, this); });
  QObject::connect(upButton_, &QAbstractButton::clicked, this, [this] { StepUp(); });
  QObject::connect(downButton_, &QAbstractButton::clicked, this, [this] { StepDown(); });
}

std::int32_t TSpinEdit::Value() const {
  bool isInteger = false;
  const QString text = editor_->text();
  // toInt alone would take surrounding spaces; the field's text must be the number itself.
  const int value = text.trimmed() == text ? text.toInt(&isInteger, 10) : 0;
  return isInteger ? value : minValue_;
}

void TSpinEdit::SetValue(std::int32_t value) { SetText(QString::number(Clamped(value))); }

QString TSpinEdit::Text() const { return editor_->text(); }

void TSpinEdit::SetText(const QString& text) {
  if (text == editor_->text()) return;
  editor_->setText(text);
  RaiseEvent(OnChange, this);
}

void TSpinEdit::StepUp() { Step(1); }
void TSpinEdit::StepDown() { Step(-1); }

void TSpinEdit::Step(std::int64_t delta) {
  // Stepping past the ends of the 32-bit range stays at the end instead of wrapping round.
  SetValue(static_cast<std::int32_t>(std::clamp(std::int64_t{Value()} + delta, kLowest, kHighest)));
}

std::int32_t TSpinEdit::Clamped(std::int64_t value) const {
  if (minValue_ == maxValue_) return static_cast<std::int32_t>(value);  // equal limits: none
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, minValue_, maxValue_));
}

bool TSpinEdit::ReadProperty(const TResourceProperty& property, const THandlerTable& handlers) {
  if (property.Name == u"MinValue") {
    SetMinValue(property.AsInteger());
  } else if (property.Name == u"MaxValue") {
    SetMaxValue(property.AsInteger());
  } else if (property.Name == u"Value") {
    SetValue(property.AsInteger());
  } else if (property.Name == u"OnChange") {
    OnChange = handlers.Find(property);
  } else {
    return TControl::ReadProperty(property, handlers);
  }
  return true;
}

void TSpinEdit::resizeEvent(QResizeEvent*) {
  // The arrows sit one above the other at the right end, inside the control's box.
  const int buttonWidth = std::min(15, width() / 2);
  const int upHeight = height() / 2;
  editor_->setGeometry(0, 0, width() - buttonWidth, height());
  upButton_->setGeometry(width() - buttonWidth, 0, buttonWidth, upHeight);
  downButton_->setGeometry(width() - buttonWidth, upHeight, buttonWidth, height() - upHeight);
}

}  // namespace vcl
