#!/usr/bin/env bash
# no_window_system.sh DEMO
#
# Started where Qt cannot reach a window system (no display to connect to, or a platform
# plugin that does not exist), the program ends at once with status 1 after Qt's own reason
# on stderr: not by abort, with no core file and no crash report.
set -euo pipefail

demo=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# NAME VARIABLE=VALUE...: runs the program with no display and those variables.
expect_clean_end() {
  local name=$1 status=0
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY "$@" timeout 30 "$demo" >/dev/null 2>"$work/stderr" ||
    status=$?
  [[ $status == 1 ]] || fail "$name: status $status, not 1; stderr: $(cat "$work/stderr")"
  grep -q 'no Qt platform plugin could be initialized' "$work/stderr" ||
    fail "$name: stderr does not say why: $(cat "$work/stderr")"
}

expect_clean_end "no display" QT_QPA_PLATFORM=xcb
expect_clean_end "an unknown platform plugin" QT_QPA_PLATFORM=no-such-platform
echo "PASS"
