#include "cli/thread_budget.h"

#include <pthread.h>

#include <cstddef>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace boxblur {
namespace {

// The blur's deepest worker needs under 256 KiB, under the sanitizers under 512 KiB. Stacks
// of this size also fit the C library's cache of stacks, so the blur's threads reuse the
// ones StartableThreads made and need no new address space.
constexpr std::size_t kThreadStack = std::size_t{2} << 20;

}  // namespace

void UseModestThreadStacks() {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return;
  if (::pthread_attr_setstacksize(&attributes, kThreadStack) == 0) {
    ::pthread_setattr_default_np(&attributes);
  }
  ::pthread_attr_destroy(&attributes);
}

int StartableThreads(int wanted) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::vector<std::thread> started;
  // The calling thread is one of them.
  try {
    while (static_cast<int>(started.size()) + 1 < wanted) {
      started.emplace_back([released] { released.wait(); });
    }
  } catch (const std::system_error&) {
  }
  release.set_value();
  for (std::thread& thread : started) thread.join();
  return static_cast<int>(started.size()) + 1;
}

}  // namespace boxblur
