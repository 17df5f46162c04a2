#pragma once
// Pictures: a bitmap with a canvas that lends its pixels to the imaging layer, and the
// picture a TImage shows.

#include <QImage>
#include <functional>
#include <memory>

#include "app/imaging/gp_graphics.h"

namespace vcl {

class TBitmap;

// The drawing surface of a bitmap. Handle() stands in for the device context: a
// Gdiplus::DeviceSurface over the bitmap's own pixels, for a TGPGraphics to draw into.
class TCanvas {
 public:
  // The bitmap's pixels as a surface (all zero for an empty bitmap). Handing it out counts
  // as a change of the bitmap: whoever shows it repaints once control returns to the event
  // loop, by when the drawing is done. The surface is valid until the bitmap's size changes
  // or the bitmap is freed.
  Gdiplus::DeviceSurface Handle();

 private:
  friend class TBitmap;
  explicit TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}
  TBitmap& bitmap_;
};

class TBitmap {
 public:
  TBitmap();  // empty: 0 x 0
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return pixels_.width(); }
  int Height() const { return pixels_.height(); }
  bool Empty() const { return pixels_.isNull(); }

  // Replaces the pixels with a new white width x height bitmap (32-bit, opaque); a size that
  // is not positive gives an empty bitmap. Raises EOutOfMemory as CheckSize does, and
  // EOutOfMemory saying that memory ran short when the pixels cannot be allocated.
  void SetSize(int width, int height);

  // Raises EOutOfMemory saying that the picture is too large, with its size, for a size past
  // the imaging layer's pixel limit, so that a caller can refuse a bitmap before it gives up
  // what it shows now.
  static void CheckSize(int width, int height);

  TCanvas* Canvas() { return &canvas_; }

  // The pixels, Format_RGB32 (bytes B, G, R, 0xFF), for drawing on screen and for tests.
  const QImage& Pixels() const { return pixels_; }

 private:
  friend class TCanvas;
  friend class TPicture;
  void Changed();

  QImage pixels_;
  TCanvas canvas_{*this};
  std::function<void()> onChange_;  // set by the picture that holds this bitmap
};

// What a TImage shows: a bitmap or nothing.
class TPicture {
 public:
  TPicture() = default;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // The picture's bitmap, made (empty) when the picture holds none.
  TBitmap* Bitmap();

  void Clear();

  // The picture's size; 0 x 0 when it is empty.
  int Width() const;
  int Height() const;
  bool Empty() const;

  // The pixels shown (a null image when empty).
  QImage Pixels() const;

  // Raised after every change: a new or cleared bitmap, a new size, a canvas handed out.
  std::function<void()> OnChange;

 private:
  void Changed();
  std::unique_ptr<TBitmap> bitmap_;
};

}  // namespace vcl
