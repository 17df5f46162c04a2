#include "app/classlib/graphics.h"

#include <QColor>
#include <cstdint>

#include "app/imaging/pixel_buffer.h"
#include "app/rtl/sysutils.h"

namespace vcl {

Gdiplus::DeviceSurface TCanvas::Handle() {
  QImage& pixels = bitmap_.pixels_;
  Gdiplus::DeviceSurface surface;
  if (!pixels.isNull()) {
    surface.Bits = pixels.bits();
    surface.Width = pixels.width();
    surface.Height = pixels.height();
    surface.Stride = static_cast<std::int32_t>(pixels.bytesPerLine());
  }
  // The caller draws after this returns; the repaint this asks for comes later, from the
  // event loop, and so shows the drawing.
  bitmap_.Changed();
  return surface;
}

TBitmap::TBitmap() = default;

namespace {

// Worded as the framework's other messages, in Japanese and with no closing stop of their
// own, which the error box adds. Both are EOutOfMemory: the pixel limit is there to keep a
// picture within the memory it may take.
[[noreturn]] void RaiseTooLarge(int width, int height) {
  throw EOutOfMemory(QStringLiteral("画像が大きすぎます: %1 x %2 ピクセル (上限は %3 ピクセル)")
                         .arg(width)
                         .arg(height)
                         .arg(Gdiplus::kMaxImagePixels)
                         .toStdString());
}

[[noreturn]] void RaiseOutOfMemory(int width, int height) {
  throw EOutOfMemory((QString::fromUtf8(EOutOfMemory::kMessage) +
                      QStringLiteral(": %1 x %2 ピクセルのビットマップを作れません"))
                         .arg(width)
                         .arg(height)
                         .toStdString());
}

}  // namespace

void TBitmap::CheckSize(int width, int height) {
  if (std::int64_t{width} * height > Gdiplus::kMaxImagePixels) RaiseTooLarge(width, height);
}

void TBitmap::SetSize(int width, int height) {
  if (width <= 0 || height <= 0) {
    pixels_ = QImage();
  } else {
    CheckSize(width, height);
    QImage pixels(width, height, QImage::Format_RGB32);
    if (pixels.isNull()) RaiseOutOfMemory(width, height);
    pixels.fill(Qt::white);
    pixels_ = std::move(pixels);
  }
  Changed();
}

void TBitmap::Changed() {
  if (onChange_) onChange_();
}

TBitmap* TPicture::Bitmap() {
  if (!bitmap_) {
    bitmap_ = std::make_unique<TBitmap>();
    bitmap_->onChange_ = [this] { Changed(); };
    Changed();
  }
  return bitmap_.get();
}

void TPicture::Clear() {
  bitmap_.reset();
  Changed();
}

int TPicture::Width() const { return bitmap_ ? bitmap_->Width() : 0; }
int TPicture::Height() const { return bitmap_ ? bitmap_->Height() : 0; }
bool TPicture::Empty() const { return !bitmap_ || bitmap_->Empty(); }
QImage TPicture::Pixels() const { return bitmap_ ? bitmap_->Pixels() : QImage(); }

void TPicture::Changed() {
  if (OnChange) OnChange();
}

}  // namespace vcl
