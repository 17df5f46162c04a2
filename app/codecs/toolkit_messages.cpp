/*
 * Installs a process-wide message filter that forwards only fatal messages to the handler it
 * replaced.
 */
#include "app/codecs/toolkit_messages.h"

#include <QtGlobal>

namespace Gdiplus {
namespace {

QtMessageHandler previousHandler = nullptr;

void DropAllButFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && previousHandler != nullptr) previousHandler(type, context, message);
}

}  // namespace

void DropToolkitMessages() {
  const QtMessageHandler replaced = qInstallMessageHandler(DropAllButFatal);
  // A second call gets DropAllButFatal back; storing it would make a fatal message recurse
  // endlessly.
  if (replaced != DropAllButFatal) previousHandler = replaced;
}

}  // namespace Gdiplus
