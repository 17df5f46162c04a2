// memcpy of the test image into a fresh buffer: the floor under any filter that reads an
// image once and returns a new one. The buffer is allocated each time, as the filters
// allocate their results, so both pay the same for fresh memory.

#include <cstring>

#include "app/imaging/pixel_buffer.h"
#include "bench/bench_cases.h"
#include "bench/synthetic_image.h"

namespace bench {

void RegisterCopyCandidate(ImageSize size) {
  RegisterCase(CaseName("memcpy", size), [size](benchmark::State& state) {
    const ReadLock source(SyntheticImage(size));
    const auto& data = source.Data();
    const auto bytes = static_cast<std::size_t>(data.Stride) * data.Height;
    for (auto _ : state) {
      Gdiplus::PixelBuffer copy;
      if (Gdiplus::PixelBuffer::Allocate(size.width, size.height, Gdiplus::PixelFormat32bppARGB,
                                         Gdiplus::PixelBuffer::Fill::Uninitialised,
                                         copy) != Gdiplus::Status::Ok) {
        state.SkipWithError("allocating the copy failed");
        break;
      }
      std::memcpy(copy.Row(0), data.Scan0, bytes);
      benchmark::DoNotOptimize(copy.Row(0));
      benchmark::ClobberMemory();
    }
    CountPixels(state, size);
  });
}

}  // namespace bench
