#pragma once
// Permission tests mean nothing to root, who reads and writes everything. A test that needs
// a refusal runs its check in a child process that first becomes the unprivileged "nobody".

#include <grp.h>
#include <unistd.h>

namespace test_files {

inline constexpr uid_t kNobody = 65534;

// Makes the calling process unprivileged; true when it already was or now is. Call it only in
// a child process: there is no way back.
inline bool BecomeUnprivileged() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

}  // namespace test_files
