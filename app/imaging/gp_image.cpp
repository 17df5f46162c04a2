/*
 * Holds images as pixel buffers that are decoded from a stream, allocated, adopted or cloned, then
 * accessed through locks or saved as PNG. Decoding and encoding need an installed codec and a
 * running platform. Failures are recorded in the object until GetLastStatus reads them, so a
 * constructor that fails leaves an empty bitmap to be asked for its status. LockBits lends out
 * either the bitmap's own bytes or a converted copy, one lock at a time, and UnlockBits ends the
 * loan and carries converted writes back.
 */
#include "app/imaging/gp_image.h"

#include <cstddef>
#include <limits>
#include <new>
#include <span>
#include <utility>

#include "app/imaging/gdiplus_startup.h"
#include "app/imaging/image_codec.h"
#include "app/imaging/pixel_conversion.h"

namespace Gdiplus {
namespace {

// The codec to decode or encode through, or null when the platform cannot do it now.
const ImageCodec* AvailableCodec() { return GdiplusIsRunning() ? InstalledImageCodec() : nullptr; }

// Sums are 64-bit, since X = 2147483647 with Width 1 would overflow 32 bits and might pass. The
// far edge may touch the image's: at width 100, X 90 with Width 10 fits and Width 11 does not.
bool IsInside(const TGPRect& rect, const PixelBuffer& pixels) {
  return rect.X >= 0 && rect.Y >= 0 && rect.Width > 0 && rect.Height > 0 &&
         std::int64_t{rect.X} + rect.Width <= pixels.Width() &&
         std::int64_t{rect.Y} + rect.Height <= pixels.Height();
}

// Copies `rect` of `from` into `to`, whose origin lines up with the rectangle's,
// converting between their formats.
void ConvertRect(const PixelBuffer& from, const TGPRect& rect, PixelBuffer& to) {
  const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(rect.X) * BytesPerPixel(from.Format());
  ConvertRows(from.Row(rect.Y) + offset, from.Stride(), from.Format(), to.Row(0), to.Stride(),
              to.Format(), rect.Width, rect.Height);
}

// Writes `from` back over `rect` of `to`: the reverse of ConvertRect.
void ConvertBack(const PixelBuffer& from, const TGPRect& rect, PixelBuffer& to) {
  // The offset now falls on the target's side, because `from` holds nothing but the rectangle.
  const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(rect.X) * BytesPerPixel(to.Format());
  ConvertRows(from.Row(0), from.Stride(), from.Format(), to.Row(rect.Y) + offset, to.Stride(),
              to.Format(), rect.Width, rect.Height);
}

// Reads the stream whole from its start. A read that ends before the stream's stated size is
// a failure, never a shorter image.
Status ReadWholeStream(IStream& stream, std::vector<std::uint8_t>& bytes, std::string& reason) {
  const std::uint64_t size = stream.Size();
  // resize() would throw length_error past this limit, which the constructor's bad_alloc handler
  // does not catch.
  if (size > bytes.max_size()) {
    reason = "the stream is too large to hold in memory";
    return Status::OutOfMemory;
  }
  if (!stream.Seek(0)) {
    reason = "the stream cannot be moved to its start";
    return Status::GenericError;
  }
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  // A read may return less than was asked: a 10-byte stream can give 6, then 4. An empty stream
  // skips the loop and succeeds, which leaves the verdict to the codec.
  while (filled < bytes.size()) {
    const std::size_t got = stream.Read(bytes.data() + filled, bytes.size() - filled);
    if (got == 0) break;
    filled += got;
  }
  if (filled != bytes.size()) {
    reason = "the stream ended before its stated size";
    return Status::GenericError;
  }
  return Status::Ok;
}

}  // namespace

// ---- TGPImage ----

TGPImage::~TGPImage() = default;

std::uint32_t TGPImage::GetWidth() const {
  if (pixels_.Empty()) Record(Status::InvalidParameter);
  return static_cast<std::uint32_t>(pixels_.Width());
}

std::uint32_t TGPImage::GetHeight() const {
  if (pixels_.Empty()) Record(Status::InvalidParameter);
  return static_cast<std::uint32_t>(pixels_.Height());
}

PixelFormat TGPImage::GetPixelFormat() const {
  if (pixels_.Empty()) Record(Status::InvalidParameter);
  return pixels_.Format();
}

// Resets the status alone; the text stays until the next failure replaces it.
Status TGPImage::GetLastStatus() const { return std::exchange(lastStatus_, Status::Ok); }

// Ok changes nothing, so a later success does not hide a failure that nobody has read yet.
Status TGPImage::Record(Status status, std::string text) const {
  if (status != Status::Ok) {
    lastStatus_ = status;
    lastStatusText_ = std::move(text);
  }
  return status;
}

// Memory running out in the codec becomes a status; other exceptions pass through to the caller.
Status TGPImage::SaveAsPng(std::vector<std::uint8_t>& encoded,
                           const EncodeProgress& progress) const {
  if (pixels_.Empty()) return Record(Status::InvalidParameter);
  const ImageCodec* codec = AvailableCodec();
  if (codec == nullptr) return Record(Status::GdiplusNotInitialized);
  try {
    std::string reason;
    const Status status = codec->EncodePng(pixels_, progress, encoded, reason);
    return Record(status, std::move(reason));
  } catch (const std::bad_alloc&) {
    return Record(Status::OutOfMemory);
  }
}

// ---- TGPBitmap ----

TGPBitmap::TGPBitmap(IStream* stream, bool /*useEmbeddedColorManagement*/) {
  // Comes before the stream is touched, so without a codec its position stays as it was.
  const ImageCodec* codec = AvailableCodec();
  if (codec == nullptr) {
    Record(Status::GdiplusNotInitialized);
    return;
  }
  if (stream == nullptr) {
    Record(Status::InvalidParameter);
    return;
  }
  try {
    std::vector<std::uint8_t> encoded;
    std::string reason;
    Status status = ReadWholeStream(*stream, encoded, reason);
    if (status == Status::Ok) status = codec->Decode(encoded, pixels_, reason);
    if (status != Status::Ok) {
      // Drops whatever a failed decode left, so that the bitmap counts as empty everywhere else.
      pixels_ = PixelBuffer();
      Record(status, std::move(reason));
    }
  } catch (const std::bad_alloc&) {
    pixels_ = PixelBuffer();
    Record(Status::OutOfMemory);
  }
}

TGPBitmap::TGPBitmap(std::int32_t width, std::int32_t height, PixelFormat format) {
  Record(PixelBuffer::Allocate(width, height, format, PixelBuffer::Fill::Zeroed, pixels_));
}

TGPBitmap::TGPBitmap(PixelBuffer pixels) : TGPImage(std::move(pixels)) {
  // Tests the member, as the parameter has already been moved from.
  if (pixels_.Empty()) Record(Status::InvalidParameter);
}

TGPBitmap::~TGPBitmap() = default;

std::unique_ptr<TGPBitmap> TGPBitmap::Clone() const {
  // Whatever the lock, pixels_ holds the bitmap's own bytes: a lock in the own format writes
  // straight into them, and a converted lock keeps its bytes apart until it ends.
  PixelBuffer copy;
  if (pixels_.Empty()) {
    Record(Status::InvalidParameter);
  } else {
    Record(pixels_.CopyTo(copy));
  }
  // Only the small object itself is left to allocate; if even that fails there is nothing to
  // hand back.
  auto clone = std::unique_ptr<TGPBitmap>(new (std::nothrow) TGPBitmap(std::move(copy)));
  // Null comes back only here. A failed pixel copy still returns a bitmap, an empty one whose own
  // status is InvalidParameter, while the cause is recorded on this object.
  if (clone == nullptr) Record(Status::OutOfMemory);
  return clone;
}

Status TGPBitmap::LockBits(const TGPRect& rect, std::uint32_t flags, PixelFormat format,
                           BitmapData* lockedBitmapData) {
  constexpr std::uint32_t kKnownFlags = ImageLockModeRead | ImageLockModeWrite;
  if (pixels_.Empty() || lockedBitmapData == nullptr) return Record(Status::InvalidParameter);
  // One lock at a time, even for rectangles that do not overlap.
  if (lock_) return Record(Status::WrongState);
  if (!IsInside(rect, pixels_) || !IsSupportedPixelFormat(format) || flags == 0 ||
      (flags & ~kKnownFlags) != 0) {
    return Record(Status::InvalidParameter);
  }

  // Built aside and stored at the end, so a failed allocation leaves the bitmap unlocked and the
  // caller's record untouched.
  Lock lock{rect, flags, format, PixelBuffer(), BitmapData{}};
  BitmapData& granted = lock.granted;
  granted.Width = static_cast<std::uint32_t>(rect.Width);
  granted.Height = static_cast<std::uint32_t>(rect.Height);
  granted.PixelFormat = format;
  // The caller gets a pointer into the bitmap itself. In 24bppRGB, a rectangle at (10, 2) starts
  // 30 bytes into row 2, and the stride is the whole image's, not the rectangle's.
  if (format == pixels_.Format()) {
    granted.Scan0 =
        pixels_.Row(rect.Y) + static_cast<std::ptrdiff_t>(rect.X) * BytesPerPixel(format);
    granted.Stride = pixels_.Stride();
  } else {
    const Status allocated = PixelBuffer::Allocate(
        rect.Width, rect.Height, format, PixelBuffer::Fill::Uninitialised, lock.converted);
    if (allocated != Status::Ok) return Record(allocated);
    // Done for write-only locks too: the buffer starts uninitialised, and unlocking writes all of
    // it back, including pixels the caller never set.
    ConvertRect(pixels_, rect, lock.converted);
    granted.Scan0 = lock.converted.Row(0);
    granted.Stride = lock.converted.Stride();
  }

  *lockedBitmapData = granted;
  // Scan0 may point into lock.converted, so moving a PixelBuffer must leave its bytes at the same
  // address.
  lock_ = std::move(lock);
  // DrawRegion reads this flag and refuses a locked target with ObjectBusy, so it has to change
  // together with lock_.
  locked_ = true;
  return Status::Ok;
}

Status TGPBitmap::UnlockBits(BitmapData* lockedBitmapData) {
  if (pixels_.Empty() || lockedBitmapData == nullptr) return Record(Status::InvalidParameter);
  if (!lock_) return Record(Status::WrongState);

  // The record must be the one this lock filled in, not merely any record.
  const Lock& lock = *lock_;
  const BitmapData& granted = lock.granted;
  // A mismatch leaves the lock in force, and the right record can still end it. Reserved is not
  // compared.
  if (lockedBitmapData->Scan0 != granted.Scan0 || lockedBitmapData->Stride != granted.Stride ||
      lockedBitmapData->PixelFormat != granted.PixelFormat ||
      lockedBitmapData->Width != granted.Width || lockedBitmapData->Height != granted.Height) {
    return Record(Status::WrongState);
  }

  // A lock in the bitmap's own format has no converted buffer, as its writes already landed.
  // Changes made to a converted read-only lock are discarded.
  if (!lock.converted.Empty() && (lock.flags & ImageLockModeWrite) != 0) {
    ConvertBack(lock.converted, lock.rect, pixels_);
  }
  lockedBitmapData->Scan0 = nullptr;
  // Frees the converted bytes and ends the life of `lock` and `granted`, which refer into lock_,
  // so it follows their last use.
  lock_.reset();
  locked_ = false;
  return Status::Ok;
}

}  // namespace Gdiplus
