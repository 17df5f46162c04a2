#pragma once
// The standard error box for an exception that no handler caught.

#include <QString>

namespace vcl {

// The message as the box shows it: a full stop is added only when the last character
// sorts after "." (compared by code point), so "abc" gets one and "abc." or a message
// ending in a space does not. An empty message stays empty.
QString MessageWithFullStop(const QString& message);

// Shows a modal box with a stop icon, one OK button, `title` as its title and
// MessageWithFullStop(message) as its text, as plain text in the class library's message
// font; returns when it is closed.
void ShowErrorBox(const QString& title, const QString& message);

}  // namespace vcl
