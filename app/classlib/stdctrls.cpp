#include "app/classlib/stdctrls.h"

#include <QCheckBox>
#include <QPushButton>

#include "app/classlib/event_guard.h"
#include "app/classlib/form_resource.h"

namespace vcl {

namespace {

// Qt's check box takes clicks on its mark and its caption's text only. Users of forms expect
// a click anywhere in the box's bounds, the empty part right of the caption too, to toggle it.
class WholeAreaCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace

TButton::TButton(QWidget* parent) : TControl(parent), button_(new QPushButton(this)) {
  setFocusProxy(button_);
  // `clicked` comes from presses only, never from code that changes the button.
  QObject::connect(button_, &QPushButton::clicked, this, [this] { RaiseEvent(OnClick, this); });
}

QString TButton::Caption() const { return button_->text(); }
void TButton::SetCaption(const QString& caption) { button_->setText(caption); }

void TButton::Click() { RaiseEvent(OnClick, this); }

bool TButton::ReadProperty(const TResourceProperty& property, const THandlerTable& handlers) {
  if (property.Name == u"Caption") {
    SetCaption(property.AsString());
  } else if (property.Name == u"OnClick") {
    OnClick = handlers.Find(property);
  } else {
    return TControl::ReadProperty(property, handlers);
  }
  return true;
}

void TButton::resizeEvent(QResizeEvent*) { button_->setGeometry(rect()); }

TCheckBox::TCheckBox(QWidget* parent) : TControl(parent), box_(new WholeAreaCheckBox(this)) {
  setFocusProxy(box_);
  // A user's click has already changed the tick when `clicked` arrives; SetChecked raises
  // the event itself, as `clicked` never comes from code.
  QObject::connect(box_, &QCheckBox::clicked, this, [this] { RaiseEvent(OnClick, this); });
}

QString TCheckBox::Caption() const { return box_->text(); }
void TCheckBox::SetCaption(const QString& caption) { box_->setText(caption); }

bool TCheckBox::Checked() const { return box_->isChecked(); }

void TCheckBox::SetChecked(bool checked) {
  if (checked == Checked()) return;
  box_->setChecked(checked);
  RaiseEvent(OnClick, this);
}

bool TCheckBox::ReadProperty(const TResourceProperty& property, const THandlerTable& handlers) {
  if (property.Name == u"Caption") {
    SetCaption(property.AsString());
  } else if (property.Name == u"Checked") {
    SetChecked(property.AsBoolean());
  } else if (property.Name == u"OnClick") {
    OnClick = handlers.Find(property);
  } else {
    return TControl::ReadProperty(property, handlers);
  }
  return true;
}

void TCheckBox::resizeEvent(QResizeEvent*) { box_->setGeometry(rect()); }

}  // namespace vcl
