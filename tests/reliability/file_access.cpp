#include "tests/reliability/file_access.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace reliability {
namespace {

constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// Both capabilities sit in the first 32-bit word of the capability sets.
bool GetCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool SetCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

WithoutFileAccessOverride::WithoutFileAccessOverride() {
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (!GetCapabilities(data)) return;
  savedEffective_ = data[0].effective;
  data[0].effective &= ~kOverrides;
  changed_ = SetCapabilities(data);
}

WithoutFileAccessOverride::~WithoutFileAccessOverride() {
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (!changed_ || !GetCapabilities(data)) return;
  data[0].effective = savedEffective_;
  SetCapabilities(data);
}

void DropFileAccessOverrideForGood() {
  // Fails harmlessly (EPERM) for a process that could not have used them anyway.
  ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
  ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

}  // namespace reliability
