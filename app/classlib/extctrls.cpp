/*
 * Shows a picture unscaled and keeps size and display in step with it: a change of picture or of
 * AutoSize goes through PictureChanged.
 */
#include "app/classlib/extctrls.h"

#include <QPainter>

#include "app/classlib/form_resource.h"

namespace vcl {

TImage::TImage(QWidget* parent) : TControl(parent) {
  picture_.OnChange = [this] { PictureChanged(); };
}

void TImage::SetAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  PictureChanged();
}

bool TImage::ReadProperty(const TResourceProperty& property, const THandlerTable& handlers) {
  if (property.Name == u"AutoSize") {
    SetAutoSize(property.AsBoolean());
    return true;
  }
  return TControl::ReadProperty(property, handlers);
}

void TImage::PictureChanged() {
  // An empty picture leaves the size alone, so the control keeps the bounds the resource gave it.
  if (autoSize_ && !picture_.Empty()) resize(picture_.Width(), picture_.Height());
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (picture_.Empty()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, picture_.Pixels());
}

}  // namespace vcl
