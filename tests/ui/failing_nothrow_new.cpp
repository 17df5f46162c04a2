#include "tests/ui/failing_nothrow_new.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace {
std::atomic<bool> nothrowNewFails{false};
}  // namespace

namespace window_test {

NothrowNewFails::NothrowNewFails() { nothrowNewFails = true; }
NothrowNewFails::~NothrowNewFails() { nothrowNewFails = false; }

}  // namespace window_test

// Otherwise the usual allocation, so that whatever delete the object meets (a sanitizer's
// included) is the one that matches it.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  if (nothrowNewFails) return nullptr;
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void operator delete(void* pointer, const std::nothrow_t& /*tag*/) noexcept {
  ::operator delete(pointer);
}
