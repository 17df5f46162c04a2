#include "cli/thread_budget.h"

#include <pthread.h>

#include <cstddef>

namespace boxblur {
namespace {

// The blur's deepest worker needs under 256 KiB, under the sanitizers under 512 KiB. Stacks
// of this size also fit the C library's cache of stacks, so the blur's threads reuse the
// ones system_threads::StartableThreads made and need no new address space.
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

}  // namespace boxblur
