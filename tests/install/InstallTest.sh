#!/usr/bin/env bash
# usage: InstallTest.sh <cmake> <build folder>
# Installs the build into a temporary prefix, checks what lands there, and
# starts the installed program: it must show its window with libKorvanet.so
# mapped from <prefix>/lib, and, with that library gone, take none from the
# working directory or the build folder.
set -euo pipefail
cmake=$1
build=$2
title="KOL7702 Data Monitor"

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "${DISPLAY:-}" ] || fail "no display (run under xvfb-run)"

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

# Exactly what a user runs or builds against; no tests, benchmarks or fuzz targets.
expected="bin/kol7702-info.html
bin/readersim
bin/tagmonitor
include/Korvanet.h
include/KorvanetContract.h
lib/libKorvanet.so
share/applications/tagmonitor.desktop
share/icons/hicolor/32x32/apps/tagmonitor.png"
actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"

entry=$prefix/share/applications/tagmonitor.desktop
desktop-file-validate "$entry" || fail "desktop entry does not validate"
exec=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$prefix/bin/$exec" ] || fail "desktop entry starts '$exec', not a program in $prefix/bin"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$prefix/share/icons/hicolor/32x32/apps/$icon.png" ] || fail "desktop entry names icon '$icon', not the installed one"
"$prefix/bin/readersim" --help >/dev/null || fail "installed readersim does not run"

# Starts the installed program from an empty working directory (plus what the
# case puts there) and waits for its main window; sets pid.
start_program() {
  local cwd=$1
  (cd "$cwd" && exec env -u LD_LIBRARY_PATH "$prefix/bin/tagmonitor") >"$work/program.log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    if xdotool search --onlyvisible --pid "$pid" --name "^$title" >/dev/null 2>&1; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || { cat "$work/program.log"; fail "the installed program ended early"; }
    sleep 0.1
  done
  cat "$work/program.log"
  fail "no \"$title\" window within 30 s"
}
stop_program() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}
mapped_korvanet() { awk '$6 ~ /libKorvanet\.so$/ { print $6 }' "/proc/$pid/maps" | sort -u; }

mkdir "$work/cwd"
start_program "$work/cwd"
mapped=$(mapped_korvanet)
stop_program
[ "$mapped" = "$prefix/lib/libKorvanet.so" ] || fail "library mapped from '${mapped:-nowhere}', not $prefix/lib"

# Without the installed library the program still starts, and binds neither
# a copy in its working directory nor the build folder's.
cp "$prefix/lib/libKorvanet.so" "$work/cwd/"
rm "$prefix/lib/libKorvanet.so"
start_program "$work/cwd"
mapped=$(mapped_korvanet)
stop_program
[ -z "$mapped" ] || fail "library mapped from $mapped though none is installed"
echo "installed into $prefix: program bound $prefix/lib/libKorvanet.so"
