#pragma once
// The one way into a handler. Qt's event loop does not let exceptions through it, so every
// handler, from the form resource or OnCreate, is entered here: an exception that leaves it
// ends that handler only, is handed to Application->HandleException (the error box, or
// OnException when assigned) and the program goes on. std::bad_alloc is handed on as
// EOutOfMemory, so that running out of memory reads the same wherever it happened.

#include "app/classlib/classes.h"

namespace vcl {

// Calls `event` with `sender` when it is assigned. Any exception is caught and handed to the
// application object; nothing leaves this call. Nested calls (a handler whose change raises
// another event) are guarded each on their own, so an exception in the inner handler ends
// only the inner one.
void RaiseEvent(const TNotifyEvent& event, TObject* sender);

}  // namespace vcl
