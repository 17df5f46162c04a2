#pragma once
// The base of every control on a form: a plain Qt widget placed absolutely on its parent.

#include <QWidget>
#include <cstdint>

#include "app/classlib/classes.h"

namespace vcl {

struct TResourceProperty;
class THandlerTable;

class TControl : public QWidget {
 public:
  explicit TControl(QWidget* parent);

  // The component's name from the form resource (the Qt object name).
  QString Name() const { return objectName(); }

  // Position in the parent's client coordinates and size, in pixels.
  int Left() const { return x(); }
  int Top() const { return y(); }
  int Width() const { return width(); }
  int Height() const { return height(); }
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  void SetBounds(int left, int top, int width, int height);

  // Position in the keyboard focus chain among the parent's controls; the form orders the
  // chain by it once the resource is read.
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int tabOrder) { tabOrder_ = tabOrder; }
  // Whether the control takes part in the focus chain at all.
  virtual bool TabStop() const { return false; }

  // Applies one property line of the form resource; false when the class has no property of
  // that name. Subclasses handle theirs and pass the rest to their base.
  virtual bool ReadProperty(const TResourceProperty& property, const THandlerTable& handlers);

 private:
  int tabOrder_ = -1;
};

}  // namespace vcl
