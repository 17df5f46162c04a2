#!/usr/bin/env bash
# window_under_x.sh DEMO CLOSE_WINDOW BOXBLUR IMAGE
#
# Runs the demo program on a private X server, in a fresh folder holding IMAGE as
# PenguinsB.bmp, and checks what the screen shows: the window's client size, place and icon,
# the unblurred picture at (10, 36), the running-sum blur of radius 5 beside it, and the
# three-pass blur there once "Box Blur" is ticked by a click right of its caption. Then, on a
# large image, it holds Up in the radius field and expects at most one action to start after
# the key is let go. Last it closes the window as a window manager would and expects the
# program to end with status 0. The expected pictures come from the boxblur tool, which
# decodes and blurs with the same code as the window.
set -euo pipefail

demo=$(realpath "$1") close_window=$2 boxblur=$3 image=$(realpath "$4")
work=$(mktemp -d)
xvfb_pid="" demo_pid="" watch_pid=""
cleanup() {
  [[ -n $watch_pid ]] && kill "$watch_pid" 2>/dev/null
  [[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# -displayfd lets the server pick a free display, so parallel runs never collide.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"

# Expected pictures: the image at its own size inset 15 pixels into a white (W+20)x(H+20).
"$boxblur" --radius 0 "$image" "$work/source.png"
"$boxblur" --radius 5 "$image" "$work/running5.png"
"$boxblur" --filter three-pass --radius 5 "$image" "$work/three5.png"
read -r w h < <(identify -format '%w %h\n' "$work/source.png")
framed() { convert -size "$((w + 20))x$((h + 20))" xc:white "$1" -geometry +15+15 -composite \
  -alpha off "$2"; }
framed "$work/source.png" "$work/left.png"
framed "$work/running5.png" "$work/right_running.png"
framed "$work/three5.png" "$work/right_three.png"

mkdir "$work/run"
cp "$image" "$work/run/PenguinsB.bmp"
(cd "$work/run" && QT_QPA_PLATFORM=xcb exec "$demo") &
demo_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) ||
  fail "no window titled Form1 appeared"
geometry=$(xwininfo -id "$window")
field() { sed -n "s/^ *$1: *//p" <<<"$geometry"; }
x=$(field "Absolute upper-left X") y=$(field "Absolute upper-left Y")
[[ "$(field Width)x$(field Height)" == 634x285 ]] ||
  fail "client area is $(field Width)x$(field Height), not 634x285"
# Centred on the 1024 x 768 screen, give or take the rounding of a half pixel.
((x >= 194 && x <= 196 && y >= 241 && y <= 242)) || fail "window at ($x, $y), not centred"
# Read whole before matching: grep -q would stop reading early, and under pipefail xprop's
# broken pipe would then count as a failure.
icon=$(xprop -id "$window" _NET_WM_ICON)
[[ $icon == *"Icon (64 x 64)"* ]] || fail "the window has no icon"

# The number of pixels of the screen region at client (cx, cy) that differ from `expected`.
differing_pixels() {
  local cx=$1 cy=$2 expected=$3
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "$((w + 20))x$((h + 20))+$((x + cx))+$((y + cy))" +repage \
    -alpha off "$work/region.png"
  compare -metric AE "$work/region.png" "$expected" null: 2>&1 || true
}
# Painting follows mapping and clicks asynchronously, so a picture gets a few seconds to appear.
expect_picture() {
  local name=$1 cx=$2 cy=$3 expected=$4 differing=""
  for _ in $(seq 50); do
    differing=$(differing_pixels "$cx" "$cy" "$expected")
    [[ $differing == 0 ]] && return 0
    sleep 0.2
  done
  cp "$work/screen.png" "${TMPDIR:-/tmp}/window_under_x-failed.png"
  fail "$name: $differing pixels differ (screen kept in ${TMPDIR:-/tmp}/window_under_x-failed.png)"
}

expect_picture "left picture at start" 10 36 "$work/left.png"
expect_picture "right picture at start (running-sum, radius 5)" $((w + 40)) 36 \
  "$work/right_running.png"

# "Box Blur" is 97 pixels wide from x = 96; its caption ends far left of x = 185.
xdotool mousemove --window "$window" 185 18 click 1
expect_picture "right picture with Box Blur ticked (three-pass, radius 5)" $((w + 40)) 36 \
  "$work/right_three.png"
expect_picture "left picture after ticking" 10 36 "$work/left.png"

# Holding Up: every action now blurs a 3000 x 2000 picture, far slower than the key repeats,
# so without the repeat gate the queued repeats would go on running actions for many seconds
# after the key is let go. The program reads the file on each action; each read is an open
# that inotifywait reports, in order with the mark the test makes when it lets the key go.
convert -size 3000x2000 xc:gray +noise Random -type TrueColor "BMP3:$work/run/PenguinsB.bmp"
inotifywait -m -e open --format '%f' "$work/run" >"$work/opens.log" 2>"$work/inotify.log" &
watch_pid=$!
for _ in $(seq 100); do grep -q 'Watches established' "$work/inotify.log" && break; sleep 0.1; done
xdotool mousemove --window "$window" 205 18 click 1  # into the radius field: no action
xdotool keydown Up
sleep 2
xdotool keyup Up
touch "$work/run/released"
"$close_window" "$window"
status=0
# The window closes once the queued presses are handled, as many as the gate lets through.
timeout 60 tail --pid="$demo_pid" -f /dev/null ||
  fail "the program did not end after its window closed"
kill "$watch_pid"
watch_pid=""
held=$(sed '/^released$/q' "$work/opens.log" | grep -c '^PenguinsB.bmp$' || true)
after=$(sed '1,/^released$/d' "$work/opens.log" | grep -c '^PenguinsB.bmp$' || true)
((held >= 1)) || fail "holding Up ran no action"
echo "holding Up: $held actions while held, $after after"
((after <= 1)) || fail "$after actions started after Up was let go (at most 1 may)"
wait "$demo_pid" || status=$?
demo_pid=""
[[ $status == 0 ]] || fail "the program ended with status $status"
echo "PASS"
