#include "app/threads/startable_threads.h"

#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace system_threads {

int StartableThreads(int wanted) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::vector<std::thread> started;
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

}  // namespace system_threads
