// Ten thousand blur-and-show actions on one window, alternating the filter and the radius:
// memory at the end must be what it was at the start, give or take noise.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "app/classlib/spin.h"
#include "app/classlib/stdctrls.h"
#include "tests/reliability/hostile_files.h"
#include "tests/reliability/window_harness.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's run-time library; gcc ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace reliability {
namespace {

constexpr int kActions = 10'000;
// Enough actions for every lazy start-up (codec plugins, fonts, caches) to be behind us.
constexpr int kWarmUpActions = 200;
// Resident memory moves by a few pages as the allocator arranges its heap; a leak of one
// small bitmap per action would be 10,000 times its size.
constexpr std::int64_t kNoiseBytes = std::int64_t{2} << 20;

std::int64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

// Under the address sanitizer freed memory waits in a quarantine, which makes the resident
// size grow without a leak; its count of live heap bytes is the figure that means something.
std::int64_t MemoryInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return ResidentBytes();
#endif
}

// Each step changes exactly one control, and each change runs exactly one action.
void Step(TForm1& form, int step) {
  constexpr std::int32_t kRadii[] = {0, 1, 3, 7, 2147483647, 2};
  if (step % 2 == 0) {
    form.CheckBox1->SetChecked(!form.CheckBox1->Checked());
  } else {
    form.SpinEdit1->SetValue(kRadii[(step / 2) % std::size(kRadii)]);
  }
}

TEST(Soak, TenThousandActionsLeaveMemoryWhereItWas) {
  WindowHarness window(GoodBmp());
  const Pictures first = window.Shown();
  for (int step = 0; step < kWarmUpActions; ++step) Step(window.Form(), step);

  const std::int64_t residentBefore = ResidentBytes();
  const std::int64_t before = MemoryInUse();
  for (int step = 0; step < kActions; ++step) Step(window.Form(), step);
  const std::int64_t after = MemoryInUse();
  const std::int64_t residentAfter = ResidentBytes();

  std::cout << "soak: " << kActions << " actions; resident " << residentBefore / 1024 << " KiB -> "
            << residentAfter / 1024 << " KiB";
#if defined(__SANITIZE_ADDRESS__)
  std::cout << "; live heap " << before / 1024 << " KiB -> " << after / 1024 << " KiB";
#endif
  std::cout << std::endl;

  EXPECT_TRUE(window.Errors().empty());
  EXPECT_FALSE(first.left.isNull());
  EXPECT_LT(after - before, kNoiseBytes);
}

}  // namespace
}  // namespace reliability
