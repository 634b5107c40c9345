#!/usr/bin/env bash
# CI: makes the Debian package, installs it with dpkg, converts the example
# article with the installed zem the way README.md tells a user to (the kit
# copied from /usr/share/zem, absolute names in the job file), checks that
# the package and `zem --kit` carry the editor, builds the C
# consumer against the installed library (found by pkg-config on the system's
# own paths) and compares its page with the program's, and removes the
# package again.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEM_BUILD_TESTS=OFF \
  -DZEM_WARNINGS_AS_ERRORS=ON -DZEM_WASM=ON
cmake --build "$build"
rm -f "$build"/zem_*.deb
(cd "$build" && cpack -G DEB)
package=$(echo "$build"/zem_*.deb)
dpkg-deb --contents "$package"

dpkg -i "$package"
site=$(mktemp -d)
trap 'dpkg -r zem >/dev/null; rm -rf "$site"' EXIT

test -f /usr/share/man/man1/zem.1
zem --version | grep -qx 'zem [0-9.]*'  # one line, ended by LF alone
cp -r /usr/share/zem/. "$site/"
printf '%s\n' "$site/article.txt" "$site/article.html" "A tour of forum code" \
  "Free to share." y "CI" >"$site/job.txt"
zem "$site/job.txt" </dev/null
grep -q '<h1>A tour of forum code</h1>' "$site/article.html"
grep -q '<img src="emoticons/cry.gif"' "$site/article.html"
for name in zem.css images/favicon.ico emoticons/cry.gif; do test -s "$site/$name"; done

# The editor: in the package, and in the kit the installed program writes.
editor_files=(editor.html editor.css editor.js zem.js zem.wasm zem-wasm.js)
for name in "${editor_files[@]}"; do test -s "/usr/share/zem/$name"; done
zem --kit="$site/kit"
for name in "${editor_files[@]}"; do cmp "/usr/share/zem/$name" "$site/kit/$name"; done

# The library: registered with the dynamic linker, its files where pkg-config
# and CMake look without being told, and a program built with it gives the
# program's page.
dpkg-deb -I "$package" shlibs | grep -q '^libzem 1 zem'
ldconfig -p | grep -q 'libzem\.so\.1 '
libdir=$(pkg-config --variable=libdir zem)
test -f "$(pkg-config --variable=includedir zem)/zem/zem.hpp"
test -f "$libdir/libzem.a"
test -f "$libdir/cmake/zem/zemConfig.cmake"
cp -r tests/consumers/c "$site/c"
make -s -C "$site/c"
"$site/c/zem-c" "$site/article.txt" 4096 "A tour of forum code" "Free to share." y "CI" \
  >"$site/consumer.html"
cmp "$site/article.html" "$site/consumer.html"
echo "== the installed package converted the example article, with the program and the library"
