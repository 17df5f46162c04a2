#pragma once
// Key auto-repeat that does not pile up behind slow work.
//
// A held key repeats some 30 times a second whatever the program is doing. When each press
// runs an action that takes longer than that, the repeats wait in the window system's queue,
// and without a gate they would go on running actions long after the key was let go, the
// window frozen all along. The gate drops an auto-repeated press that was sent before the
// action it last let through had ended: that press waited behind the action. A press that is
// not an auto-repeat always goes through.

#include <cstdint>
#include <functional>
#include <optional>

class QKeyEvent;

namespace vcl {

class TKeyRepeatGate {
 public:
  // Runs `action` for `event` unless `event` is an auto-repeat that waited behind the last
  // action run here; returns whether it ran.
  bool Run(const QKeyEvent& event, const std::function<void()>& action);

 private:
  // When the last action ended, in nanoseconds on the clock of the events' time stamps.
  std::optional<std::int64_t> lastEnd_;
};

}  // namespace vcl
