#include "app/imaging/gp_graphics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "app/imaging/copy_threads.h"
#include "app/imaging/gp_image.h"
#include "app/imaging/pixel_conversion.h"
#include "app/imaging/source_over.h"

namespace Gdiplus {
namespace {

// Where drawing lands: a bitmap's pixels or the caller's surface, seen alike.
struct Target {
  std::uint8_t* bits = nullptr;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::ptrdiff_t stride = 0;
  PixelFormat format = PixelFormatUndefined;

  std::uint8_t* Pixel(std::int64_t x, std::int64_t y) const {
    return bits + static_cast<std::ptrdiff_t>(y) * stride +
           static_cast<std::ptrdiff_t>(x) * BytesPerPixel(format);
  }
};

bool IsUsable(const DeviceSurface& surface) {
  return surface.Bits != nullptr && surface.Width > 0 && surface.Height > 0 &&
         std::abs(std::int64_t{surface.Stride}) >= std::int64_t{surface.Width} * 4;
}

// Rounds to the nearest integer; false for values that no image position or size can have.
bool RoundToPixels(float value, std::int64_t& rounded) {
  constexpr float kLimit = 4294967296.0f;  // 2^32: past any sum of 32-bit positions and sizes
  if (!std::isfinite(value) || std::fabs(value) > kLimit) return false;
  rounded = std::llround(value);
  return true;
}

}  // namespace

TGPGraphics::TGPGraphics(TGPImage* image) : image_(image) {
  if (image_ == nullptr) Record(Status::InvalidParameter);
}

TGPGraphics::TGPGraphics(const DeviceSurface& hdc) : surface_(hdc) {
  if (!IsUsable(surface_)) Record(Status::InvalidParameter);
}

Status TGPGraphics::DrawImage(const TGPImage* image, std::int32_t x, std::int32_t y) {
  if (image == nullptr || image->pixels_.Empty()) return Record(Status::InvalidParameter);
  return DrawRegion(image, 0, 0, image->pixels_.Width(), image->pixels_.Height(), x, y);
}

Status TGPGraphics::DrawImage(const TGPImage* image, const TGPRectF& destRect, float srcx,
                              float srcy, float srcwidth, float srcheight, Unit srcUnit,
                              const ImageAttributes* imageAttributes, DrawImageAbort callback,
                              void* /*callbackData*/) {
  if (image == nullptr) return Record(Status::InvalidParameter);
  if (srcUnit != Unit::UnitPixel || imageAttributes != nullptr || callback != nullptr) {
    return Record(Status::NotImplemented);
  }
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  std::int64_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
  if (!RoundToPixels(destRect.X, x) || !RoundToPixels(destRect.Y, y) ||
      !RoundToPixels(destRect.Width, width) || !RoundToPixels(destRect.Height, height) ||
      !RoundToPixels(srcx, sourceX) || !RoundToPixels(srcy, sourceY) ||
      !RoundToPixels(srcwidth, sourceWidth) || !RoundToPixels(srcheight, sourceHeight)) {
    return Record(Status::InvalidParameter);
  }
  // Scaling and mirroring (negative sizes) are beyond this layer: only a 1:1 copy is drawn.
  if (width != sourceWidth || height != sourceHeight || width < 0 || height < 0) {
    return Record(Status::NotImplemented);
  }
  return DrawRegion(image, sourceX, sourceY, width, height, x, y);
}

Status TGPGraphics::DrawRegion(const TGPImage* image, std::int64_t sourceX, std::int64_t sourceY,
                               std::int64_t width, std::int64_t height, std::int64_t x,
                               std::int64_t y) {
  if (image == nullptr || image->pixels_.Empty()) return Record(Status::InvalidParameter);
  Target target;
  // A bitmap that nobody has written since it was made zeroed is transparent throughout, if
  // its format has alpha: drawing onto it is a plain conversion, with no need to read it.
  bool transparentTarget = false;
  if (image_ != nullptr) {
    if (image_->pixels_.Empty()) return Record(Status::InvalidParameter);
    // A lock may have handed the pixels to someone who is writing them right now.
    if (image_->locked_) return Record(Status::ObjectBusy);
    PixelBuffer& pixels = image_->pixels_;
    transparentTarget = pixels.KnownZero() && HasAlpha(pixels.Format());
    target =
        Target{pixels.Row(0), pixels.Width(), pixels.Height(), pixels.Stride(), pixels.Format()};
  } else {
    if (!IsUsable(surface_)) return Record(Status::InvalidParameter);
    target = Target{surface_.Bits, surface_.Width, surface_.Height, surface_.Stride,
                    PixelFormat32bppRGB};
  }

  // Drawing an image onto itself reads from a copy, so that no pixel is read after it was
  // written.
  PixelBuffer selfCopy;
  if (image == image_) {
    const Status copied = image->pixels_.CopyTo(selfCopy);
    if (copied != Status::Ok) return Record(copied);
  }
  // Even while the source is locked, its own pixels hold its image: a converted lock keeps
  // its bytes apart until it ends.
  const PixelBuffer& source = selfCopy.Empty() ? image->pixels_ : selfCopy;

  // The columns i and rows j of the region that lie inside both the source and the target.
  const std::int64_t firstColumn = std::max({std::int64_t{0}, -sourceX, -x});
  const std::int64_t endColumn = std::min({width, source.Width() - sourceX, target.width - x});
  const std::int64_t firstRow = std::max({std::int64_t{0}, -sourceY, -y});
  const std::int64_t endRow = std::min({height, source.Height() - sourceY, target.height - y});
  if (firstColumn >= endColumn || firstRow >= endRow) return Status::Ok;

  const auto columns = static_cast<std::int32_t>(endColumn - firstColumn);
  const std::int64_t rows = endRow - firstRow;
  const PixelFormat sourceFormat = source.Format();
  const std::ptrdiff_t sourceOffset =
      static_cast<std::ptrdiff_t>(sourceX + firstColumn) * BytesPerPixel(sourceFormat);
  const std::uint8_t* from =
      source.Row(static_cast<std::int32_t>(sourceY + firstRow)) + sourceOffset;
  std::uint8_t* to = target.Pixel(x + firstColumn, y + firstRow);
  if (transparentTarget) {
    ConvertRows(from, source.Stride(), sourceFormat, to, target.stride, target.format, columns,
                rows);
    return Status::Ok;
  }
  SplitCopy(rows, static_cast<std::size_t>(rows * columns * BytesPerPixel(target.format)),
            [&](std::int64_t begin, std::int64_t end) {
              for (std::int64_t j = begin; j < end; ++j) {
                CompositeRow(from + j * source.Stride(), sourceFormat, to + j * target.stride,
                             target.format, columns);
              }
            });
  return Status::Ok;
}

Status TGPGraphics::GetLastStatus() { return std::exchange(lastStatus_, Status::Ok); }

Status TGPGraphics::Record(Status status) {
  if (status != Status::Ok) lastStatus_ = status;
  return status;
}

}  // namespace Gdiplus
