#pragma once
// The imaging platform as a program starts it: the platform started with the file codecs
// installed, and shut down with the same token when this object is destroyed.

#include <cstdint>

#include "app/imaging/gdiplus_types.h"

namespace Gdiplus {

class ImagingPlatform {
 public:
  ImagingPlatform();
  ~ImagingPlatform();
  ImagingPlatform(const ImagingPlatform&) = delete;
  ImagingPlatform& operator=(const ImagingPlatform&) = delete;

  Status StartupStatus() const { return status_; }

 private:
  std::uintptr_t token_ = 0;
  Status status_ = Status::GenericError;
};

}  // namespace Gdiplus
