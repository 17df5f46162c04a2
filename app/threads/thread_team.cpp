#include "app/threads/thread_team.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace system_threads {

// The members' shared state for one run: how many there are, and the barrier.
class Team {
 public:
  explicit Team(int count) : count_(count) {}
  int Count() const { return count_; }
  void WaitForAll();

 private:
  const int count_;
  std::atomic<int> arrived_{0};
  std::atomic<std::uint32_t> generation_{0};
};

int TeamMember::Count() const { return team_.Count(); }
void TeamMember::WaitForAll() const { team_.WaitForAll(); }

namespace {

// A waiting thread first spins, then for a while yields the processor between looks, and only
// then sleeps: work handed out in quick succession (a filter's copies and passes, calls one
// after another) finds its threads awake, a thread that waits on a busy machine gives its
// processor to whoever can use it, and an idle pool soon costs nothing.
constexpr int kSpins = 1 << 10;
constexpr auto kYieldingFor = std::chrono::milliseconds(1);
constexpr int kYieldsBetweenClockReads = 64;

// A change that a sleeper is told of is ordered before the check for sleepers that notify
// makes (a load of the standard library's count of waiters): a release store could be seen
// after that load, and a waiter that registered in between would sleep through it.
constexpr std::memory_order kBeforeNotify = std::memory_order_seq_cst;

// Most members of one team; no caller asks for more than there are processors.
constexpr int kMostMembers = 256;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Returns once `done(flag)` holds: spinning, yielding, then asleep until the flag changes.
template <class Done>
void Await(const std::atomic<std::uint32_t>& flag, const Done& done) {
  for (int i = 0; i < kSpins; ++i) {
    if (done(flag.load(std::memory_order_acquire))) return;
    Pause();
  }
  const auto yieldUntil = std::chrono::steady_clock::now() + kYieldingFor;
  do {
    for (int i = 0; i < kYieldsBetweenClockReads; ++i) {
      if (done(flag.load(std::memory_order_acquire))) return;
      ::sched_yield();
    }
  } while (std::chrono::steady_clock::now() < yieldUntil);
  for (std::uint32_t now = flag.load(std::memory_order_acquire); !done(now);
       now = flag.load(std::memory_order_acquire)) {
    flag.wait(now, std::memory_order_acquire);
  }
}

enum WorkerState : std::uint32_t { kIdle, kWorking, kDone };

// A pool thread and the work it is handed. The caller that takes a worker from the pool sets
// the work and kWorking; the worker sets kDone; the caller sets kIdle and gives it back.
struct Worker {
  std::atomic<std::uint32_t> state{kIdle};
  detail::MemberJob run = nullptr;
  const void* job = nullptr;
  Team* team = nullptr;
  int index = 0;
};

void* WorkOnRequest(void* worker) {
  Worker& me = *static_cast<Worker*>(worker);
  for (;;) {
    Await(me.state, [](std::uint32_t state) { return state == kWorking; });
    me.run(me.job, TeamMember(*me.team, me.index));
    me.state.store(kDone, kBeforeNotify);
    me.state.notify_all();
  }
  return nullptr;
}

class Pool {
 public:
  // Never destroyed: its threads may still be asleep on it while the process exits.
  static Pool& Get() {
    static Pool* const pool = new Pool;
    return *pool;
  }

  // Up to `wanted` workers into `into`, idle ones first, then new threads for as long as the
  // system starts them; how many.
  int Take(int wanted, Worker** into) {
    const std::lock_guard<std::mutex> hold(mutex_);
    int taken = 0;
    for (; taken < wanted && !idle_.empty(); ++taken) {
      into[taken] = idle_.back();
      idle_.pop_back();
    }
    for (; taken < wanted; ++taken) {
      Worker* worker = Start();
      if (worker == nullptr) break;
      into[taken] = worker;
    }
    return taken;
  }

  // Back in the reverse order of taking, so that the next team of the same size gets the same
  // thread for each member, whose cache still holds that member's part of the work.
  void Give(Worker* const* workers, int count) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // Room for every worker was made when it started: this cannot allocate.
    for (int i = count - 1; i >= 0; --i) idle_.push_back(workers[i]);
  }

 private:
  Pool() {
    ::pthread_atfork([] { Get().mutex_.lock(); }, [] { Get().mutex_.unlock(); },
                     [] { Get().ForgetThreadsAfterFork(); });
  }

  // A new pool thread, or null when it cannot be had.
  Worker* Start() {
    try {
      idle_.reserve(started_ + 1);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    auto* worker = new (std::nothrow) Worker;
    if (worker == nullptr) return nullptr;
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
      delete worker;
      return nullptr;
    }
    bool started = ::pthread_attr_setstacksize(&attributes, kPoolStackBytes) == 0 &&
                   ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
    if (started) {
      // The new thread begins with every signal blocked, the caller's mask left as it was.
      sigset_t all;
      sigset_t before;
      ::sigfillset(&all);
      ::pthread_sigmask(SIG_SETMASK, &all, &before);
      pthread_t thread;
      started = ::pthread_create(&thread, &attributes, WorkOnRequest, worker) == 0;
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    ::pthread_attr_destroy(&attributes);
    if (!started) {
      delete worker;
      return nullptr;
    }
    ++started_;
    return worker;
  }

  // A forked child has only the thread that forked: the pool's threads and the teams of the
  // parent's other threads are not there. Their workers are never freed, and the idle ones
  // are kept in sight of a leak check.
  void ForgetThreadsAfterFork() {
    new (&mutex_) std::mutex;
    try {
      forgotten_.insert(forgotten_.end(), idle_.begin(), idle_.end());
    } catch (const std::bad_alloc&) {
    }
    idle_.clear();
    started_ = 0;
  }

  std::mutex mutex_;
  std::vector<Worker*> idle_;
  std::size_t started_ = 0;
  std::vector<Worker*> forgotten_;
};

}  // namespace

void Team::WaitForAll() {
  if (count_ == 1) return;
  const std::uint32_t generation = generation_.load(std::memory_order_acquire);
  if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) {
    arrived_.store(0, std::memory_order_relaxed);
    generation_.fetch_add(1, kBeforeNotify);
    generation_.notify_all();
    return;
  }
  Await(generation_, [generation](std::uint32_t now) { return now != generation; });
}

int Processors() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return std::max(1, CPU_COUNT(&allowed));
  }
  return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

namespace detail {

void RunTeam(int wanted, MemberJob run, const void* job) {
  Worker* workers[kMostMembers - 1];
  const int taken =
      wanted <= 1 ? 0 : Pool::Get().Take(std::min(wanted, kMostMembers) - 1, workers);
  Team team(1 + taken);
  for (int i = 0; i < taken; ++i) {
    Worker& worker = *workers[i];
    worker.run = run;
    worker.job = job;
    worker.team = &team;
    worker.index = 1 + i;
    worker.state.store(kWorking, kBeforeNotify);
    worker.state.notify_all();
  }
  run(job, TeamMember(team, 0));
  for (int i = 0; i < taken; ++i) {
    Await(workers[i]->state, [](std::uint32_t state) { return state == kDone; });
    workers[i]->state.store(kIdle, std::memory_order_relaxed);
  }
  if (taken > 0) Pool::Get().Give(workers, taken);
}

}  // namespace detail
}  // namespace system_threads
