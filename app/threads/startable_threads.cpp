#include "app/threads/startable_threads.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <future>
#include <new>
#include <optional>
#include <vector>

namespace system_threads {
namespace {

// The stack size GNU OpenMP gives its threads when OMP_STACKSIZE or GOMP_STACKSIZE sets one,
// read the way it reads them: a decimal count, optionally a unit B, K, M or G (kibibytes
// without one), spaces around. A value it refuses sets nothing, here as there.
std::optional<std::size_t> StackSizeSetIn(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (*text == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long count = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text) return std::nullopt;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  unsigned shift = 10;
  if (*end != '\0') {
    switch (std::tolower(static_cast<unsigned char>(*end))) {
      case 'b':
        shift = 0;
        break;
      case 'k':
        shift = 10;
        break;
      case 'm':
        shift = 20;
        break;
      case 'g':
        shift = 30;
        break;
      default:
        return std::nullopt;
    }
    ++end;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return std::nullopt;
  }
  if (((count << shift) >> shift) != count) return std::nullopt;
  return static_cast<std::size_t>(count << shift);
}

// Threads made the way the runtime makes its own: a stack of the size it will ask for.
class Probe {
 public:
  Probe() {
    usable_ = ::pthread_attr_init(&attributes_) == 0;
    std::optional<std::size_t> size = StackSizeSetIn("OMP_STACKSIZE");
    if (!size) size = StackSizeSetIn("GOMP_STACKSIZE");
    // A size the system refuses leaves the runtime's threads at the default too.
    if (usable_ && size) ::pthread_attr_setstacksize(&attributes_, *size);
  }
  ~Probe() {
    release_.set_value();
    for (const pthread_t thread : started_) ::pthread_join(thread, nullptr);
    if (usable_) ::pthread_attr_destroy(&attributes_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // False when no further thread can start. A thread once started is always joined: the
  // room to note it is made before it starts.
  bool StartOne() {
    if (!usable_) return false;
    try {
      if (started_.size() == started_.capacity()) started_.reserve(2 * started_.size() + 8);
    } catch (const std::bad_alloc&) {
      return false;
    }
    pthread_t thread;
    if (::pthread_create(&thread, &attributes_, Wait, &released_) != 0) return false;
    started_.push_back(thread);
    return true;
  }

  int Started() const { return static_cast<int>(started_.size()); }

 private:
  static void* Wait(void* released) {
    static_cast<const std::shared_future<void>*>(released)->wait();
    return nullptr;
  }

  pthread_attr_t attributes_;
  bool usable_ = false;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::vector<pthread_t> started_;
};

}  // namespace

int StartableThreads(int wanted) {
  // Trying threads costs their start and end, hundreds of microseconds each on a busy machine,
  // at every call of a library that a program may call thousands of times; so a count once
  // found startable stands for the calling thread, whose pool of the runtime's threads then
  // mostly holds them already. (No answer lasts: another process may take what was free the
  // moment after any try.)
  thread_local int startable = 1;
  if (wanted <= startable) return std::max(wanted, 1);
  Probe probe;
  // The calling thread is one of them.
  while (probe.Started() + 1 < wanted && probe.StartOne()) {
  }
  startable = std::max(startable, probe.Started() + 1);
  return probe.Started() + 1;
}

}  // namespace system_threads
