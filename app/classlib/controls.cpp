/*
 * Maps control geometry onto Qt's move and resize, and applies the resource properties shared by
 * the controls. TControl::ReadProperty is the last stop for a name that a subclass has not taken.
 */
#include "app/classlib/controls.h"

#include "app/classlib/form_resource.h"

namespace vcl {

TControl::TControl(QWidget* parent) : QWidget(parent) {}

void TControl::SetLeft(int left) { move(left, y()); }
void TControl::SetTop(int top) { move(x(), top); }
void TControl::SetWidth(int width) { resize(width, height()); }
void TControl::SetHeight(int height) { resize(width(), height); }

void TControl::SetBounds(int left, int top, int width, int height) {
  move(left, top);
  SetWidth(width);
  SetHeight(height);
}

bool TControl::ReadProperty(const TResourceProperty& property, const THandlerTable&) {
  const QString& name = property.Name;
  if (name == u"Left") {
    SetLeft(property.AsInteger());
  } else if (name == u"Top") {
    SetTop(property.AsInteger());
  } else if (name == u"Width") {
    SetWidth(property.AsInteger());
  } else if (name == u"Height") {
    SetHeight(property.AsInteger());
  } else if (name == u"TabOrder") {
    // Only stored here; TForm::OrderTabs builds the chain after the last control exists.
    SetTabOrder(property.AsInteger());
  } else {
    // Not an error yet: TForm turns false into an EReadError with the line.
    return false;
  }
  return true;
}

}  // namespace vcl
