#pragma once
// Permission tests under root. Root reads every file whatever its mode, because it holds the
// capabilities that override file permissions. Giving those up (for this thread, or for a
// child and everything it runs) makes a mode-000 file unreadable to root too.

namespace reliability {

// Drops the file-permission overrides from this thread's effective capabilities and
// restores them when destroyed. Harmless for a process that never had them.
class WithoutFileAccessOverride {
 public:
  WithoutFileAccessOverride();
  ~WithoutFileAccessOverride();
  WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
  WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

 private:
  unsigned savedEffective_ = 0;
  bool changed_ = false;
};

// For a child between fork and exec: removes the overrides from its bounding set, so that
// the program it then runs cannot get them back. Only async-signal-safe calls inside.
void DropFileAccessOverrideForGood();

}  // namespace reliability
