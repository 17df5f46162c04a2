#pragma once
// This test program's `new (std::nothrow)` of single objects can be made to fail, as it does
// when memory has run out: the one way to reach the small objects the imaging layer makes
// that way without exhausting the whole process first.

namespace window_test {

// While one lives, every `new (std::nothrow) T` of this program gives null. Arrays, and
// allocations that throw, are left alone.
class NothrowNewFails {
 public:
  NothrowNewFails();
  ~NothrowNewFails();
  NothrowNewFails(const NothrowNewFails&) = delete;
  NothrowNewFails& operator=(const NothrowNewFails&) = delete;
};

}  // namespace window_test
