#include "app/classlib/error_box.h"

#include <QMessageBox>

#include "app/classlib/fonts.h"

namespace vcl {

QString MessageWithFullStop(const QString& message) {
  if (message.isEmpty()) return message;
  // Compared by code point: a message ending in CJK punctuation, a letter or a digit gets a
  // stop, one ending in a space, "!" or "." does not. The last UTF-16 unit of a surrogate
  // pair lies above "." as its code point does, so the unit is enough.
  return message.back() > QChar(u'.') ? message + u'.' : message;
}

void ShowErrorBox(const QString& title, const QString& message) {
  QMessageBox box(QMessageBox::Critical, title, MessageWithFullStop(message), QMessageBox::Ok);
  // A message is text, whatever it holds: a folder named "<h1>x</h1>" is shown by its name.
  box.setTextFormat(Qt::PlainText);
  box.setFont(MessageFont());
  box.exec();
}

}  // namespace vcl
