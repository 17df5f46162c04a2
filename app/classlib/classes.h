#pragma once
// The class library's base vocabulary: the object every sender is, and the event type that
// every control and form raises.
//
// Conventions of this layer: properties are method pairs, X() to read and SetX(value) to
// write; events are public std::function fields named OnX, assigned directly (as the form
// resource does) and raised through the exception guard of event_guard.h.

#include <functional>

#include <QObject>

namespace vcl {

// Every control and form is a Qt object, so Qt's object is what senders are.
using TObject = QObject;

// A handler taking the object that raised the event; handlers called directly from code
// pass nullptr as the sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

}  // namespace vcl
