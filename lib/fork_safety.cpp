#include "lib/fork_safety.h"

#include <pthread.h>

#include <atomic>

namespace boxblur {
namespace {

std::atomic<bool> forkedAfterThreads{false};

// Watched from the first call that starts threads on, so any child of a later fork may
// have copied a pool.
void InForkedChild() { forkedAfterThreads.store(true, std::memory_order_relaxed); }

}  // namespace

int ThreadsSafeAcrossFork(int threads) {
  if (threads <= 1) return threads;
  if (forkedAfterThreads.load(std::memory_order_relaxed)) return 1;
  static const bool watching = pthread_atfork(nullptr, nullptr, InForkedChild) == 0;
  return watching ? threads : 1;
}

}  // namespace boxblur
