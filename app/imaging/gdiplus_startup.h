#pragma once
// Start-up and shutdown of the imaging platform. Every bitmap operation that needs a codec
// fails with GdiplusNotInitialized outside the span between the two.

#include <cstdint>

#include "app/imaging/gdiplus_types.h"

namespace Gdiplus {

using DebugEventProc = void (*)(std::int32_t level, const char* message);

struct GdiplusStartupInput {
  std::uint32_t GdiplusVersion = 1;
  DebugEventProc DebugEventCallback = nullptr;
  bool SuppressBackgroundThread = false;
  bool SuppressExternalCodecs = false;
};

// Starts the platform and hands back the token that GdiplusShutdown takes. Only version 1
// is known; any other fails with InvalidParameter.
Status GdiplusStartup(std::uintptr_t* token, const GdiplusStartupInput* input);

// Ends what GdiplusStartup started; a token it did not hand out is ignored.
void GdiplusShutdown(std::uintptr_t token);

bool GdiplusIsRunning();

}  // namespace Gdiplus
