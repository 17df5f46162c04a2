#include "app/classlib/event_guard.h"

#include <exception>
#include <new>

#include "app/classlib/forms.h"
#include "app/rtl/sysutils.h"

namespace vcl {

void RaiseEvent(const TNotifyEvent& event, TObject* sender) {
  if (!event) return;
  try {
    event(sender);
  } catch (const std::bad_alloc&) {
    // The language's own out-of-memory is worded as every other one the window reports.
    Application->HandleException(sender, EOutOfMemory());
  } catch (const std::exception& exception) {
    Application->HandleException(sender, exception);
  } catch (...) {
    // Not ours to name, but it must not reach Qt's event loop either.
    Application->HandleException(sender, Exception("Unknown exception"));
  }
}

}  // namespace vcl
