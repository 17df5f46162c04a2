/*
 * Turns a class name from a form resource into a new control through a table of factory functions.
 */
#include "app/classlib/component_classes.h"

#include <map>

#include "app/classlib/extctrls.h"
#include "app/classlib/spin.h"
#include "app/classlib/stdctrls.h"

namespace vcl {

namespace {

// A constructor has no address to store, so this wraps it in a function of one common signature
// for the table.
template <class Control>
TControl* Make(QWidget* parent) {
  return new Control(parent);
}

}  // namespace

TControl* CreateComponent(const QString& className, QWidget* parent) {
  static const std::map<QString, TControl* (*)(QWidget*)> kClasses = {
      {QStringLiteral("TButton"), &Make<TButton>},
      {QStringLiteral("TCheckBox"), &Make<TCheckBox>},
      {QStringLiteral("TImage"), &Make<TImage>},
      {QStringLiteral("TSpinEdit"), &Make<TSpinEdit>},
  };
  const auto found = kClasses.find(className);
  return found == kClasses.end() ? nullptr : found->second(parent);
}

}  // namespace vcl
