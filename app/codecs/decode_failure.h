#pragma once
// How every decoder of this layer says why a file failed: a status for the caller and one line
// of text for the person, worded alike whichever format refused it.

#include <cstdint>
#include <string>

#include "app/imaging/gdiplus_types.h"
#include "app/imaging/pixel_buffer.h"

namespace Gdiplus {

// Sets `reason` to `text` and returns `status`, so that a failure is one statement.
Status Fail(Status status, std::string text, std::string& reason);

// "image of W x H pixels is larger than the limit of N pixels", N being `limit`.
std::string PixelLimitReason(std::int64_t width, std::int64_t height,
                             std::int64_t limit = kMaxImagePixels);

// Runs `decode()` from an empty `image` and `reason`, and empties `image` again when it fails,
// so that a decoder that stops halfway leaves no partial picture behind.
template <class Decode>
Status DecodeFromScratch(PixelBuffer& image, std::string& reason, const Decode& decode) {
  image = PixelBuffer();
  reason.clear();
  const Status status = decode();
  if (status != Status::Ok) image = PixelBuffer();
  return status;
}

}  // namespace Gdiplus
