#pragma once
// Memory tests run the kernels in a child process whose address space is held to what is
// already in use plus what the kernels may take: running out raises and ends the child.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer reserves terabytes of address space and far larger frames: under it the
// limits would stop the child, not the kernels, so these tests have nothing to show there.
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "limits do not apply under AddressSanitizer"
#else
#define SKIP_UNDER_SANITIZER() static_cast<void>(0)
#endif

namespace blur_test {

inline std::uint64_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Call it only in a child process: the cap holds for the rest of its life.
inline void CapAddressSpace(std::uint64_t bytes) {
  const rlimit cap{bytes, bytes};
  ::setrlimit(RLIMIT_AS, &cap);
}

}  // namespace blur_test
