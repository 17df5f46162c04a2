// Teams of threads: every member runs once and the barrier orders their phases; a team is
// smaller, down to the caller alone, where the system starts no thread; teams from several
// threads at once and from inside a team; a child forked from a process with a pool.

#include "app/threads/thread_team.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/address_space_cap.h"

namespace {

using system_threads::RunTeam;
using system_threads::TeamMember;

// Runs a team of `wanted` in which every member writes its index into its own slot, waits for
// all, and checks every slot; the count of members, or -1 when anything was out of place.
int TeamOfWritersAndReaders(int wanted) {
  std::vector<std::atomic<int>> slots(static_cast<std::size_t>(std::max(wanted, 1)));
  for (std::atomic<int>& slot : slots) slot = -1;
  std::atomic<int> members = 0;
  std::atomic<int> runs = 0;
  std::atomic<bool> faults = false;
  RunTeam(wanted, [&](const TeamMember& member) {
    ++runs;
    members = member.Count();
    if (member.Count() < 1 || member.Count() > std::max(wanted, 1) || member.Index() < 0 ||
        member.Index() >= member.Count()) {
      faults = true;
      return;
    }
    for (int round = 0; round < 3; ++round) {
      slots[static_cast<std::size_t>(member.Index())] = round * 1000 + member.Index();
      member.WaitForAll();
      for (int i = 0; i < member.Count(); ++i) {
        if (slots[static_cast<std::size_t>(i)] != round * 1000 + i) faults = true;
      }
      member.WaitForAll();
    }
  });
  if (faults || runs != members) return -1;
  return members;
}

TEST(ThreadTeam, EveryMemberRunsOnceAndTheBarrierOrdersTheirPhases) {
  for (const int wanted : {-3, 0, 1, 2, 5, 16, 1000}) {
    SCOPED_TRACE(testing::Message() << wanted << " wanted");
    const int members = TeamOfWritersAndReaders(wanted);
    EXPECT_EQ(members, std::clamp(wanted, 1, 256));
  }
}

TEST(ThreadTeam, TeamsFromManyThreadsAtOnceAndFromInsideATeam) {
  std::atomic<std::int64_t> sum = 0;
  std::vector<std::thread> callers;
  for (int c = 0; c < 6; ++c) {
    callers.emplace_back([&] {
      for (int run = 0; run < 50; ++run) {
        RunTeam(4, [&](const TeamMember& outer) {
          RunTeam(3, [&](const TeamMember& inner) {
            sum += 1;
            inner.WaitForAll();
          });
          outer.WaitForAll();
        });
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(sum, 6 * 50 * 4 * 3);
}

// The tool takes its signals on a thread of its own: a pool thread must never be the one
// that runs a handler, whichever signals the thread that started it let through.
TEST(ThreadTeam, PoolThreadsBlockEverySignal) {
  sigset_t none;
  sigset_t before;
  sigemptyset(&none);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &none, &before), 0);
  std::atomic<int> open = 0;
  RunTeam(8, [&](const TeamMember& member) {
    sigset_t mine;
    pthread_sigmask(SIG_SETMASK, nullptr, &mine);
    if (member.Index() > 0 && (!sigismember(&mine, SIGINT) || !sigismember(&mine, SIGTERM))) {
      ++open;
    }
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_EQ(open, 0);
}

// In a child whose address space has no room left for a stack, the team is the caller alone
// and the work is done; no abort, no exception.
TEST(ThreadTeam, WithNoRoomForAThreadTheCallerWorksAlone) {
  SKIP_UNDER_SANITIZER();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        blur_test::CapAddressSpace(blur_test::AddressSpaceInUse() + (std::uint64_t{1} << 20));
        std::_Exit(TeamOfWritersAndReaders(8));
      },
      testing::ExitedWithCode(1), "");
}

// A forked child has none of its parent's pool threads: its teams start their own.
TEST(ThreadTeam, AForkedChildStartsThreadsOfItsOwn) {
  ASSERT_EQ(TeamOfWritersAndReaders(4), 4);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) std::_Exit(TeamOfWritersAndReaders(4));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
}

TEST(ThreadTeam, ProcessorsAreThoseTheAffinityMaskAllows) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(system_threads::Processors(), CPU_COUNT(&allowed));
}

}  // namespace
