#include "tests/fuzz/fuzz_action.h"

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "app/image_files/decode_file.h"
#include "app/imaging/gp_image.h"
#include "app/imaging/scoped_lock.h"
#include "blur/box_blur.h"
#include "blur/running_sum_blur.h"

namespace fuzz {
namespace {

// Iterations repeat whole passes over the image, so their cost is linear in the count: the
// full 32-bit range would turn nearly every input into a timeout without reaching any code
// that -2..3 does not (none, zero, one and several passes).
constexpr std::int32_t kLowestIterations = -2;
constexpr std::uint32_t kIterationChoices = 6;

// Filtering and reading take time in proportion to the pixels, and the fuzzer's
// instrumentation makes every step of them a hundred times slower than in the program (a
// megapixel takes over ten seconds, a 1 x 1,000,000 line over a minute): larger images would
// only ever report as timeouts, not as hangs. Such images are still decoded, so that the
// decoder's handling of every size it accepts stays fuzzed; 2^15 pixels keep the slowest
// shape, a single line, within a few seconds.
constexpr std::uint64_t kMaxFilteredPixels = std::uint64_t{1} << 15;

std::int32_t LittleEndian32(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<std::int32_t>(value);
}

// The window reads its file by name; an anonymous in-memory file gives the fuzzer that same
// road without touching the disk. One per process, rewritten for every input.
class InMemoryFile {
 public:
  InMemoryFile() : fd_(::memfd_create("blur-fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("memfd_create failed");
  }
  InMemoryFile(const InMemoryFile&) = delete;
  InMemoryFile& operator=(const InMemoryFile&) = delete;
  ~InMemoryFile() { ::close(fd_); }

  std::string Replace(std::span<const std::uint8_t> bytes) {
    if (::ftruncate(fd_, 0) != 0) throw std::runtime_error("ftruncate failed");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (wrote <= 0) throw std::runtime_error("pwrite failed");
      done += static_cast<std::size_t>(wrote);
    }
    return "/proc/self/fd/" + std::to_string(fd_);
  }

 private:
  int fd_;
};

class Digest {
 public:
  void Add(const std::uint8_t* bytes, std::size_t count) {
    // FNV-1a: every byte changes the value, so none can go unread.
    for (std::size_t i = 0; i < count; ++i) value_ = (value_ ^ bytes[i]) * 0x100000001b3u;
  }
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325u;
};

// Every byte of the image's pixels as 32-bit ARGB, row by row up to 4 x Width.
void AddPixels(Gdiplus::TGPBitmap& image, Digest& digest) {
  const auto width = static_cast<std::int32_t>(image.GetWidth());
  const auto height = static_cast<std::int32_t>(image.GetHeight());
  if (width == 0 || height == 0) return;
  const Gdiplus::TScopedLock lock(&image, Gdiplus::LockAccess::Read);
  if (!lock.Held()) return;
  for (std::uint32_t y = 0; y < lock.Data().Height; ++y) {
    digest.Add(lock.Row(y), std::size_t{4} * lock.Data().Width);
  }
}

}  // namespace

ActionInput SplitInput(std::span<const std::uint8_t> input) {
  constexpr std::size_t kParameterBytes = 8;
  if (input.size() < kParameterBytes) return ActionInput{input};
  const std::uint8_t* parameters = input.data() + input.size() - kParameterBytes;
  const auto word = static_cast<std::uint32_t>(LittleEndian32(parameters + 4));
  return ActionInput{input.first(input.size() - kParameterBytes), LittleEndian32(parameters),
                     kLowestIterations + static_cast<std::int32_t>(word % kIterationChoices)};
}

std::uint64_t RunBlurAction(const ActionInput& input) {
  static InMemoryFile file;
  const std::string path = file.Replace(input.file);

  Digest digest;
  const std::unique_ptr<Gdiplus::TGPBitmap> decodedFile = Gdiplus::DecodeFile(path);
  Gdiplus::TGPBitmap& decoded = *decodedFile;
  if (std::uint64_t{decoded.GetWidth()} * decoded.GetHeight() > kMaxFilteredPixels) {
    return digest.Value();
  }
  AddPixels(decoded, digest);

  const std::unique_ptr<Gdiplus::TGPBitmap> runningSum =
      blur::RunningSumBlur(decoded, input.radius, input.iterations);
  AddPixels(*runningSum, digest);

  const std::unique_ptr<Gdiplus::TGPBitmap> boxBlurred = blur::BoxBlur(decoded, input.radius);
  AddPixels(*boxBlurred, digest);
  return digest.Value();
}

}  // namespace fuzz
