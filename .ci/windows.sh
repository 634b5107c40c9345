#!/usr/bin/env bash
# CI for Windows: cross-builds zem.exe and the tests with MinGW-w64 (the
# windows preset), checks that the program needs no DLL beside the system's,
# and runs the whole suite under wine: the unit tests, the job-file end-to-end
# tests (pages compared whole, exit status) and the console layer driven in a
# tmux pane.
set -euo pipefail
cd "$(dirname "$0")/.."

# A fresh wine prefix of its own: nothing of an earlier run or of the user's
# ~/.wine is involved. The tests' setup fixture prepares it (wineboot, with a
# time limit) and their cleanup fixture stops its server.
export WINEDEBUG=-all
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/zem-wine.XXXXXX")"
export WINEPREFIX
stop_wine() {
  # The server saves the registry as it ends: wait for it before removing.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT

echo "== Windows cross build (MinGW-w64)"
cmake --preset windows -DZEM_WINEPREFIX="$WINEPREFIX"
cmake --build --preset windows

echo "== zem.exe imports only system DLLs"
imports="$(x86_64-w64-mingw32-objdump -p build/windows/site/zem.exe | sed -n 's/^\s*DLL Name: //p')"
echo "$imports"
if grep -viE '^(kernel32|msvcrt|shell32|user32|advapi32)\.dll$' <<<"$imports"; then
  echo "zem.exe needs a DLL that Windows does not bring" >&2
  exit 1
fi

echo "== tests under wine"
ctest --preset windows
