#include "app/imaging/gdiplus_startup.h"

#include "app/imaging/image_codec.h"

namespace Gdiplus {
namespace {

// The layer keeps no other global state: one running flag and the one installed codec.
std::uintptr_t runningToken = 0;
std::uintptr_t lastToken = 0;
const ImageCodec* installedCodec = nullptr;

}  // namespace

Status GdiplusStartup(std::uintptr_t* token, const GdiplusStartupInput* input) {
  if (token == nullptr || input == nullptr || input->GdiplusVersion != 1) {
    return Status::InvalidParameter;
  }
  if (runningToken == 0) runningToken = ++lastToken;
  *token = runningToken;
  return Status::Ok;
}

void GdiplusShutdown(std::uintptr_t token) {
  if (token != 0 && token == runningToken) runningToken = 0;
}

bool GdiplusIsRunning() { return runningToken != 0; }

void InstallImageCodec(const ImageCodec* codec) { installedCodec = codec; }

const ImageCodec* InstalledImageCodec() { return installedCodec; }

}  // namespace Gdiplus
