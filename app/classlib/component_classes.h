#pragma once
// The control classes that a form resource may name.

#include <QString>

class QWidget;

namespace vcl {

class TControl;

// A new control of class `className` ("TButton", ...) on `parent`; nullptr for a class the
// library does not have.
TControl* CreateComponent(const QString& className, QWidget* parent);

}  // namespace vcl
