#include "app/codecs/imaging_platform.h"

#include "app/codecs/file_format_codec.h"
#include "app/imaging/gdiplus_startup.h"
#include "app/imaging/image_codec.h"

namespace Gdiplus {
namespace {

// Made on first use, so that a platform started during static initialisation never meets
// an unconstructed codec, and destroyed after every platform object that installed it.
const ImageCodec& FileCodec() {
  static const FileFormatCodec codec;
  return codec;
}

}  // namespace

ImagingPlatform::ImagingPlatform() {
  // Version 1, no debug callback, background thread and external codecs not suppressed.
  const GdiplusStartupInput input;
  status_ = GdiplusStartup(&token_, &input);
  if (status_ == Status::Ok) InstallImageCodec(&FileCodec());
}

ImagingPlatform::~ImagingPlatform() {
  if (status_ != Status::Ok) return;
  InstallImageCodec(nullptr);
  GdiplusShutdown(token_);
}

}  // namespace Gdiplus
