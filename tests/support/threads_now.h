#pragma once

#include <filesystem>
#include <iterator>

namespace blur_test {

// Threads of this process now, the calling one among them.
inline int ThreadsNow() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

}  // namespace blur_test
