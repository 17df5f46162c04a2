#!/usr/bin/env bash
# tests/command_usage.sh: ./run and ./test answer --help and bad arguments at once, before
# they install, build or open anything: usage on stdout and status 0 for --help, one line on
# stderr and status 1 for anything they do not take.
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
failed=0
# expect STATUS STDOUT-LINE STDERR-LINE COMMAND...: the status, stdout's first line
# exactly that line (empty: no output), stderr exactly the line (empty: nothing).
expect() {
  local status=$1 out=$2 err=$3
  shift 3
  local got=0
  "$@" >"$work/out" 2>"$work/err" </dev/null || got=$?
  local first
  first=$(head -n1 "$work/out")
  if ((got != status)) || [[ -n $out && $first != "$out" ]] || [[ -z $out && -s $work/out ]] ||
    [[ $(cat "$work/err") != "$err" ]]; then
    echo "FAIL: $* gave status $got, stdout '$first', stderr '$(cat "$work/err")'" >&2
    failed=1
  fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run=$tree/run
test=$tree/test
for help in -h --help; do
  expect 0 "usage: ./run [FOLDER]" "" "$run" "$help"
  expect 0 "usage: ./test [--quick]" "" "$test" "$help"
done
expect 1 "" "run: unknown option '-x'; usage: ./run [FOLDER]" "$run" -x
expect 1 "" "run: one folder at most; usage: ./run [FOLDER]" "$run" a b
expect 1 "" "run: cannot enter the folder '$work/none'; usage: ./run [FOLDER]" "$run" "$work/none"
touch "$work/file"
expect 1 "" "run: cannot enter the folder '$work/file'; usage: ./run [FOLDER]" "$run" "$work/file"
expect 1 "" "test: unknown argument '--quik'; usage: ./test [--quick]" "$test" --quik
expect 1 "" "test: one argument at most; usage: ./test [--quick]" "$test" --quick --quick
exit "$failed"
