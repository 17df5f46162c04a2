#include "app/codecs/tiff_library.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace Gdiplus {
namespace {

int KeepFirstError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
  auto& messages = *static_cast<TiffMessages*>(userData);
  if (messages.firstError.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    messages.firstError = text;
    // The library's messages are one line, but a file's own strings may end up in them.
    for (char& c : messages.firstError) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    if (messages.firstError.empty() && module != nullptr) messages.firstError = module;
  }
  return 1;  // handled: the library's global handlers are not called
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

int NoClose(thandle_t) { return 0; }

}  // namespace

TiffFile OpenTiff(const char* mode, void* handle, const TiffProcs& procs, TiffMessages& messages) {
  // The handlers of no open file print to stderr; what reaches them here is nothing of ours.
  static std::once_flag silenced;
  std::call_once(silenced, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    messages.firstError = "out of memory";
    return nullptr;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocationBytes);
  TIFFOpenOptionsSetErrorHandlerExtR(options, KeepFirstError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, DropWarning, nullptr);
  TiffFile file(TIFFClientOpenExt("image", mode, handle, procs.read, procs.write, procs.seek,
                                  NoClose, procs.size, procs.map, procs.unmap, options));
  TIFFOpenOptionsFree(options);
  if (!file && messages.firstError.empty()) messages.firstError = "not a TIFF file it can open";
  return file;
}

}  // namespace Gdiplus
