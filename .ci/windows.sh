#!/usr/bin/env bash
# CI for Windows: cross-builds zem.exe and the tests with MinGW-w64 (the
# windows preset), checks that the program needs no DLL beside the system's,
# cross-builds the C++ consumer against the installed library, and runs the
# whole suite under wine: the unit tests, the job-file end-to-end tests (pages
# compared whole, exit status) and the console layer driven in a tmux pane.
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

echo "== the installed library: a C++ consumer found by find_package, cross-built"
# No shared library on Windows: zem::zem links the static one. The toolchain
# looks for packages under the MinGW root only, so zem_DIR names the package.
library_prefix="$(mktemp -d "${TMPDIR:-/tmp}/zem-windows-prefix.XXXXXX")"
trap 'rm -rf "$library_prefix"; stop_wine' EXIT
cmake --install build/windows --prefix "$library_prefix/prefix" >/dev/null
cp -r tests/consumers/cpp "$library_prefix/consumer"
cmake -S "$library_prefix/consumer" -B "$library_prefix/consumer/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -Dzem_DIR="$library_prefix/prefix/lib/cmake/zem" \
  >/dev/null
cmake --build "$library_prefix/consumer/build" >/dev/null

echo "== tests under wine"
ctest --preset windows
