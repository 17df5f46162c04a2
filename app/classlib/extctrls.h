#pragma once
// The picture control.

#include "app/classlib/controls.h"
#include "app/classlib/graphics.h"

namespace vcl {

class TImage : public TControl {
 public:
  explicit TImage(QWidget* parent);

  // The picture shown at the control's top-left corner, unscaled; nothing when empty.
  TPicture* Picture() { return &picture_; }
  const TPicture* Picture() const { return &picture_; }

  // When on, the control takes its picture's size whenever the picture changes and is not
  // empty (and at once when switched on over a picture that is not empty).
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool autoSize);

  bool ReadProperty(const TResourceProperty& property, const THandlerTable& handlers) override;

 private:
  void PictureChanged();
  void paintEvent(QPaintEvent* event) override;

  TPicture picture_;
  bool autoSize_ = false;
};

}  // namespace vcl
