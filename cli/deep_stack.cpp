#include "cli/deep_stack.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cstddef>
#include <limits>

namespace boxblur {
namespace {

// Decoding and blurring need a few hundred kilobytes at the deepest; a main thread held to a
// few pages (RLIMIT_STACK of 16 KiB) would end in a fault on the first large frame.
constexpr std::size_t kWorkStackBytes = std::size_t{8} << 20;

struct Work {
  const std::function<int()>& work;
  int status = 0;
};

void* RunWork(void* context) {
  auto& work = *static_cast<Work*>(context);
  work.status = work.work();
  return nullptr;
}

bool RunOnThreadOfItsOwn(Work& work) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  const bool started = ::pthread_attr_setstacksize(&attributes, kWorkStackBytes) == 0 &&
                       ::pthread_create(&thread, &attributes, RunWork, &work) == 0;
  ::pthread_attr_destroy(&attributes);
  if (started) ::pthread_join(thread, nullptr);
  return started;
}

}  // namespace

std::uint64_t StackLimit() {
  rlimit stack{};
  if (::getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return stack.rlim_cur;
}

std::optional<int> RunOnDeepStack(const std::function<int()>& work) {
  const std::uint64_t limit = StackLimit();
  if (limit >= kEnoughStackBytes) return work();
  Work context{work};
  if (RunOnThreadOfItsOwn(context)) return context.status;
  if (limit >= kLeastStackBytes) return work();
  return std::nullopt;
}

}  // namespace boxblur
