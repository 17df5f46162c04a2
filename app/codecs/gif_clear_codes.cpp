#include "app/codecs/gif_clear_codes.h"

#include <algorithm>

namespace Gdiplus {
namespace {

constexpr std::int64_t kSpareClearCodes = 64;
constexpr int kWidestCode = 12;
constexpr std::uint32_t kCodeCount = 1u << kWidestCode;

// The codes of the data, least significant bit first across the sub-blocks, each as wide as
// the table in use then: a clear code resets the width, every other code adds an entry
// until the table has 4096, and the width grows as the entries outgrow it.
class CodeReader {
 public:
  CodeReader(std::span<const std::uint8_t> subBlocks, int codeSize)
      : data_(subBlocks), codeSize_(codeSize) {
    Reset();
  }

  // False once the data ends: its end or an empty sub-block.
  bool Next(std::uint32_t& code) {
    while (bitCount_ < width_) {
      if (at_ == blockEnd_) {
        if (at_ >= data_.size() || data_[at_] == 0) return false;
        blockEnd_ = std::min(data_.size(), at_ + 1 + data_[at_]);
        ++at_;
        continue;
      }
      bits_ |= std::uint32_t{data_[at_++]} << bitCount_;
      bitCount_ += 8;
    }
    code = bits_ & ((1u << width_) - 1);
    bits_ >>= width_;
    bitCount_ -= width_;
    if (nextEntry_ < kCodeCount + 1 && ++nextEntry_ > widthLimit_ && width_ < kWidestCode) {
      widthLimit_ <<= 1;
      ++width_;
    }
    return true;
  }

  void Reset() {
    width_ = codeSize_ + 1;
    widthLimit_ = 1u << width_;
    nextEntry_ = (1u << codeSize_) + 2;
  }

 private:
  std::span<const std::uint8_t> data_;
  int codeSize_;
  std::size_t at_ = 0;
  std::size_t blockEnd_ = 0;
  std::uint32_t bits_ = 0;
  int bitCount_ = 0;
  int width_ = 0;
  std::uint32_t widthLimit_ = 0;
  std::uint32_t nextEntry_ = 0;
};

}  // namespace

bool HasTooManyClearCodes(std::span<const std::uint8_t> subBlocks, int codeSize,
                          std::int64_t pixels) {
  const std::uint32_t clear = 1u << codeSize;
  const std::int64_t allowed = pixels / 2 + kSpareClearCodes;
  CodeReader reader(subBlocks, codeSize);
  std::int64_t clears = 0;
  // Every other code gives at least one pixel.
  std::uint32_t code = 0;
  for (std::int64_t pixelCodes = 0; pixelCodes < pixels && reader.Next(code);) {
    if (code == clear + 1) return false;  // the end of the data
    if (code != clear) {
      ++pixelCodes;
      continue;
    }
    if (++clears > allowed) return true;
    reader.Reset();
  }
  return false;
}

}  // namespace Gdiplus
