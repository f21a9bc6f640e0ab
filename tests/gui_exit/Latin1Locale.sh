#!/usr/bin/env bash
# usage: Latin1Locale.sh <kol_gui_exit>
# Runs the Latin-1 folder case under de_DE.ISO-8859-1, made with localedef
# into a folder of the run's own.
set -euo pipefail
suite=$1
locales=$(mktemp -d)
trap 'rm -rf "$locales"' EXIT
if ! localedef -i de_DE -f ISO-8859-1 "$locales/de_DE.ISO-8859-1" 2>/dev/null; then
  echo "SKIP: localedef cannot make de_DE.ISO-8859-1 here (package locales)"
  exit 0
fi
out=$(LOCPATH=$locales LANG=de_DE.ISO-8859-1 LC_ALL=de_DE.ISO-8859-1 "$suite" --gtest_filter='ReadoutFixture.Latin1FolderKeepsReportAndPresetNames' 2>&1) || {
  echo "$out"
  exit 1
}
echo "$out" | grep -q "file names in: ISO-8859-1" || { echo "$out"; echo "FAIL: the locale did not take"; exit 1; }
echo "$out" | tail -3
