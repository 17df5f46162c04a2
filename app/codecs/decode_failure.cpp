/*
 * Stores a failure's text while handing back its status, and words the refusal of an oversized
 * image.
 */
#include "app/codecs/decode_failure.h"

#include <utility>

namespace Gdiplus {

Status Fail(Status status, std::string text, std::string& reason) {
  // `text` is the function's own copy, so moving it avoids a second one.
  reason = std::move(text);
  return status;
}

std::string PixelLimitReason(std::int64_t width, std::int64_t height, std::int64_t limit) {
  return "image of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels is larger than the limit of " + std::to_string(limit) + " pixels";
}

}  // namespace Gdiplus
