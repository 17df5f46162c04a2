#include "app/classlib/key_repeat.h"

#include <QElapsedTimer>
#include <QKeyEvent>

namespace vcl {

bool TKeyRepeatGate::Run(const QKeyEvent& event, const std::function<void()>& action) {
  // Time stamps are milliseconds on the window system's clock, which this process cannot
  // read. The end of an action is reckoned on that clock as the stamp of the press that ran
  // it plus the action's own length: a press that is let through is handled as soon as it
  // is taken from the queue. (One that itself waited behind other work makes that end early
  // by the wait, which lets a few more repeats through; it never drops a press that should
  // run.) Nanoseconds, so that a repeat stamped in the same millisecond as the press before
  // it counts as sent during that press's action, however short the action.
  const auto stamp = static_cast<std::int64_t>(event.timestamp()) * 1'000'000;
  if (event.isAutoRepeat() && lastEnd_ && stamp < *lastEnd_) return false;
  QElapsedTimer clock;
  clock.start();
  action();
  lastEnd_ = stamp + clock.nsecsElapsed();
  return true;
}

}  // namespace vcl
