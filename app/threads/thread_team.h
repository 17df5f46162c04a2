#pragma once
// Teams of threads for work split across processors: the calling thread and threads of a pool
// kept for the whole process. Every thread beyond the caller is optional. One the system
// cannot start (a limit on the user's processes or a container's tasks, no address space left
// for its stack) makes the team smaller, down to the caller alone; the work is the same and so
// are its results. Nothing here ends the process or throws.
//
// The pool's threads have stacks of the size below whatever the environment asks threads to
// get, block every signal (a program's handlers run on its own threads), and are forgotten in
// a child forked while they exist, whose own teams start threads afresh.

#include <cstddef>

namespace system_threads {

// A pool thread's stack: the deepest work on one needs under 256 KiB, under the sanitizers
// under 512 KiB.
inline constexpr std::size_t kPoolStackBytes = std::size_t{2} << 20;

// Processors this process may run on (its affinity mask), at least 1.
int Processors();

class Team;

// One member's view of its team while the work runs.
class TeamMember {
 public:
  TeamMember(Team& team, int index) : team_(team), index_(index) {}

  int Index() const { return index_; }  // 0 is the calling thread
  int Count() const;                    // members of the team, at least 1
  // Returns once every member of the team has called it as often.
  void WaitForAll() const;

 private:
  Team& team_;
  int index_;
};

namespace detail {
using MemberJob = void (*)(const void* job, const TeamMember& member) noexcept;
void RunTeam(int wanted, MemberJob run, const void* job);
}  // namespace detail

// Calls job(member) once on each member of a team of at most `wanted` threads, at least the
// calling thread, and returns when all of them have returned. `job` must not throw.
template <class Job>
void RunTeam(int wanted, const Job& job) {
  detail::RunTeam(
      wanted,
      [](const void* context, const TeamMember& member) noexcept {
        (*static_cast<const Job*>(context))(member);
      },
      &job);
}

}  // namespace system_threads
