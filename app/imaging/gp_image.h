#pragma once
// The imaging objects: an image, a bitmap whose pixels can be locked. Nothing here throws:
// every operation returns a status, the object keeps the last failure, and an object whose
// construction failed holds no image, reads 0 for its sizes and fails every operation.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/image_codec.h"
#include "app/stream/istream.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

class TGPBitmap;
class TGPGraphics;

class TGPImage {
 public:
  TGPImage(const TGPImage&) = delete;
  TGPImage& operator=(const TGPImage&) = delete;
  virtual ~TGPImage();

  std::uint32_t GetWidth() const;
  std::uint32_t GetHeight() const;
  PixelFormat GetPixelFormat() const;

  // The last failure of any operation on this object, Ok if none; reading it resets it.
  Status GetLastStatus() const;
  // The reason behind the last failure in words, where one is known (for instance the
  // decoder's); empty otherwise.
  const std::string& GetLastStatusText() const { return lastStatusText_; }

  // Encodes the image as an 8-bit RGBA PNG file through the installed codec, which tells
  // `progress` (when set) how many of the image's rows it has encoded.
  Status SaveAsPng(std::vector<std::uint8_t>& encoded, const EncodeProgress& progress = {}) const;

 protected:
  TGPImage() = default;
  explicit TGPImage(PixelBuffer pixels) : pixels_(std::move(pixels)) {}

  // Records `status` as the last failure when it is one, and returns it.
  Status Record(Status status, std::string text = {}) const;

  PixelBuffer pixels_;
  // While a lock is held the pixels may not be drawn into, cloned from a converted buffer
  // or locked again.
  bool locked_ = false;

 private:
  friend class TGPGraphics;
  mutable Status lastStatus_ = Status::Ok;
  mutable std::string lastStatusText_;
};

class TGPBitmap : public TGPImage {
 public:
  // Decodes the whole of `stream` through the installed codec. `useEmbeddedColorManagement`
  // is accepted for the platform's signature; colour profiles are never applied.
  explicit TGPBitmap(IStream* stream, bool useEmbeddedColorManagement = false);
  // A new bitmap of the given size and format, every byte 0 (transparent black).
  TGPBitmap(std::int32_t width, std::int32_t height, PixelFormat format);
  // Takes over decoded or computed pixels; an empty buffer gives a bitmap holding nothing.
  explicit TGPBitmap(PixelBuffer pixels);
  ~TGPBitmap() override;

  // An independent copy, same size and format. A bitmap holding no image, or a failed
  // allocation, gives a copy that holds no image. A lock in the bitmap's own format works
  // on its own pixels, so a clone taken while locked sees every byte written so far.
  std::unique_ptr<TGPBitmap> Clone() const;

  // Locks `rect` (inside the image, not empty) in `format`. In the bitmap's own format the
  // record points at the bitmap's own pixels; in another format it points at a converted
  // copy, which UnlockBits writes back when the lock was for writing. Fails with
  // InvalidParameter for a bad rectangle or format, WrongState when already locked.
  [[nodiscard]] Status LockBits(const TGPRect& rect, std::uint32_t flags, PixelFormat format,
                                BitmapData* lockedBitmapData);
  // Ends the lock that filled `lockedBitmapData`; WrongState if there is none.
  Status UnlockBits(BitmapData* lockedBitmapData);

 private:
  struct Lock {
    TGPRect rect;
    std::uint32_t flags = 0;
    PixelFormat format = PixelFormatUndefined;
    PixelBuffer converted;  // empty when the lock is in the bitmap's own format
    BitmapData granted;     // the record as the lock filled it in, to recognise it at unlock
  };
  std::optional<Lock> lock_;
};

}  // namespace Gdiplus
