#pragma once
// The form-resource format: a plain UTF-8 text of nested `object Name: ClassName` ... `end`
// blocks holding `Property = value` lines. This reads the text into a tree; TForm builds the
// window from the tree. Every mistake in a resource raises EReadError naming the line.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

#include "app/classlib/classes.h"
#include "app/rtl/sysutils.h"

namespace vcl {

// A malformed resource, an unknown class, property or handler: a programming error in the
// resource, raised while the form is read.
class EReadError : public Exception {
 public:
  using Exception::Exception;
};

// An identifier value such as True, clBtnFace or the name of a handler.
struct TResourceIdentifier {
  QString Name;
  bool operator==(const TResourceIdentifier&) const = default;
};
// A set value such as [biSystemMenu] or [].
struct TResourceSet {
  QStringList Elements;
  bool operator==(const TResourceSet&) const = default;
};
using TResourceValue = std::variant<std::int64_t, QString, TResourceIdentifier, TResourceSet>;

// One `Name = value` line. The accessors raise EReadError naming the line when the value is
// not of the asked kind.
struct TResourceProperty {
  QString Name;  // dotted for nested properties: "Font.Name"
  TResourceValue Value;
  int Line = 0;
  QString Source;  // the resource's name, for messages

  std::int32_t AsInteger() const;
  QString AsString() const;
  bool AsBoolean() const;  // the identifiers True and False
  QString AsIdentifier() const;
  QStringList AsSet() const;

  // Raises EReadError "<source>, line <n>: <what>".
  [[noreturn]] void Fail(const QString& what) const;
};

// One `object` block with its properties and nested objects, in the order they appear.
struct TResourceObject {
  QString Name;
  QString ClassName;
  int Line = 0;
  std::vector<TResourceProperty> Properties;
  std::vector<TResourceObject> Children;
};

// Reads a whole resource: exactly one top-level object. `source` names the resource in
// error messages.
TResourceObject ParseFormResource(const QString& text, const QString& source);

// Raises EReadError "<source>, line <n>: <what>".
[[noreturn]] void FailAtLine(const QString& source, int line, const QString& what);

// The handlers a form offers by name, for the event properties of its resource.
class THandlerTable {
 public:
  void Add(const QString& name, TNotifyEvent handler);
  // The handler that `property` (an OnX = Name line) names; raises EReadError for an unknown
  // name.
  const TNotifyEvent& Find(const TResourceProperty& property) const;

 private:
  std::map<QString, TNotifyEvent> handlers_;
};

}  // namespace vcl
