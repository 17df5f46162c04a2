#pragma once
// The window's blur-and-show action run on arbitrary bytes, up to the pictures: the file
// loaded, decoded and blurred with both filters, every resulting byte read. Shared by the
// fuzz target and by the test that replays what fuzzing found, so that both take exactly the
// same path.

#include <cstdint>
#include <span>

namespace fuzz {

// How one input is read: the file is everything but the last 8 bytes, which hold the radius
// and an iteration word, both little-endian. Inputs shorter than that are all file, with
// radius and iteration word 0, so that the fuzzer can still reach the decoder's tiniest cases.
struct ActionInput {
  std::span<const std::uint8_t> file;
  std::int32_t radius = 0;
  std::int32_t iterations = 0;
};

ActionInput SplitInput(std::span<const std::uint8_t> input);

// Loads the file through the run-time library's memory stream, decodes it from the stream
// adapter, runs both filters and reads every pixel byte of the decoded image and of both
// results; images over 2^15 pixels stop after decoding (see fuzz_action.cpp). Returns a
// digest of those bytes: equal inputs must give equal digests, and folding every byte into
// it makes a memory checker see any that were never written. Needs a running imaging
// platform with its codecs.
std::uint64_t RunBlurAction(const ActionInput& input);

}  // namespace fuzz
