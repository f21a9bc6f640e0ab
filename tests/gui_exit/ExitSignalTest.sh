#!/usr/bin/env bash
# usage: ExitSignalTest.sh <tagmonitor>
# Starts the program for each of SIGTERM, SIGINT and SIGHUP, waits for its
# main window and sends the signal: the program must end through its Exit
# path, with status 0, not be killed by the signal.
set -euo pipefail
program=$1
title="KOL7702 Data Monitor"
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "no display (run under xvfb-run)"

for signal in TERM INT HUP; do
  # The toolkit's own allocations outlive the program by design.
  (cd "$work" && exec env ASAN_OPTIONS=detect_leaks=0 "$program") >"$work/program.log" 2>&1 &
  pid=$!
  shown=""
  for _ in $(seq 300); do
    if xdotool search --onlyvisible --pid "$pid" --name "^$title" >/dev/null 2>&1; then
      shown=yes
      break
    fi
    kill -0 "$pid" 2>/dev/null || { cat "$work/program.log"; fail "the program ended early"; }
    sleep 0.1
  done
  [ -n "$shown" ] || fail "no main window"
  kill -"$signal" "$pid"
  status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || { cat "$work/program.log"; fail "SIG$signal: exit status $status"; }
  leftover=$(ls -A "$work" | grep -v '^program.log$' || true)
  [ -z "$leftover" ] || fail "SIG$signal left files: $leftover"
  echo "SIG$signal: ended through Exit"
done
