#pragma once
// The tool's work on a stack deep enough for it, whatever RLIMIT_STACK leaves the main thread.

#include <cstdint>
#include <functional>
#include <optional>

namespace boxblur {

// Returns `work()`: on the calling thread when its stack may grow to kEnoughStackBytes, else
// on a thread of its own with a deeper stack; on the calling thread all the same where no
// such thread can start, unless its stack may not even grow to kLeastStackBytes: then nothing
// runs and the result is empty.
inline constexpr std::uint64_t kEnoughStackBytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kLeastStackBytes = std::uint64_t{64} << 10;
std::optional<int> RunOnDeepStack(const std::function<int()>& work);

// The calling process's limit on the main thread's stack, in bytes.
std::uint64_t StackLimit();

}  // namespace boxblur
