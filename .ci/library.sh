#!/usr/bin/env bash
# CI for the library: installs a release build into a temporary prefix and
# checks what a user of the prefix gets. libzem.so.1 carries its SONAME and
# exports the functions of zem.h and nothing else; its ABI is that of the
# last release or grew from it (abidiff against library/abi); a C program built by
# pkg-config and a C++ program built by find_package (shared and static),
# each outside the source tree, give the installed program's page byte for
# byte for the example article at several piece sizes; the Python binding
# installs with pip from a read-only copy of the project, as another user,
# into a fresh virtual environment without a package index (building its own
# libzem.so.1) and passes its tests against the program; the PHP binding,
# from the same copy and over the prefix's libzem.so.1, gives the case files'
# bytes and the program's pages.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=build/library
# With debug information, which the ABI comparison reads.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEM_BUILD_TESTS=OFF \
  -DZEM_WARNINGS_AS_ERRORS=ON -DCMAKE_CXX_FLAGS=-g
cmake --build "$build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "library check failed: $*" >&2
  exit 1
}

echo "== libzem.so.1: its SONAME, its links and only the zem_ functions of zem.h exported"
lib=$prefix/lib/libzem.so.1
[[ $(readlink "$prefix/lib/libzem.so") == libzem.so.1 ]] || fail "libzem.so does not link to libzem.so.1"
[[ $(readlink "$lib") == libzem.so.1.[0-9]*.[0-9]* ]] || fail "libzem.so.1 does not link to the versioned file"
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[[ $soname == libzem.so.1 ]] || fail "the SONAME is '$soname'"
# The version node of exports.map is an absolute symbol of its own.
nm -D --defined-only "$lib" | awk '!($2 == "A" && $3 ~ /^ZEM_[0-9.]+$/) { sub(/@.*/, "", $3); print $3 }' \
  | sort -u >"$work/exported"
sed -n 's/^ZEM_API .*[ *]\(zem_[a-z_]*\)(.*/\1/p' include/zem/zem.h | sort -u >"$work/declared"
[[ -s $work/declared ]] || fail "no function found in zem.h"
diff -u "$work/declared" "$work/exported" || fail "the exported symbols are not the functions of zem.h"
wc -l <"$work/exported" | xargs echo "exported functions:"

echo "== the ABI of libzem.so.1 against the last release's (library/abi)"
# The release's ABI was written by abidw from libzem.so.1 built at the
# release's commit (docs/LIBRARY.md says how). No function may go or change;
# new ones are allowed, and zem_options may grow at its end only.
baseline=library/abi/libzem-1.1.0.abi
abidw_options=(--exported-interfaces-only --suppressions library/abi/zem.abignore
               --headers-dir "$prefix/include/zem" --drop-private-types --no-corpus-path
               --no-comp-dir-path --short-locs --type-id-style hash)
abidiff --no-added-syms --suppressions library/abi/zem.abignore \
  --headers-dir2 "$prefix/include/zem" "$baseline" "$lib" || fail "the ABI broke against $baseline"
abidw "${abidw_options[@]}" "$lib" >"$work/libzem.abi"
# The fields of zem_options, one "offset name" a line, in order.
options_fields() {
  python3 -c 'import sys, xml.etree.ElementTree as tree
for struct in tree.parse(sys.argv[1]).iter("class-decl"):
    if struct.get("name") == "zem_options" and struct.find("data-member") is not None:
        for member in struct.iter("data-member"):
            print(member.get("layout-offset-in-bits"), member.find("var-decl").get("name"))
        break' "$1"
}
options_fields "$baseline" >"$work/fields.released"
options_fields "$work/libzem.abi" >"$work/fields.now"
[[ -s $work/fields.released && -s $work/fields.now ]] || fail "zem_options not found in the ABI"
head -n "$(wc -l <"$work/fields.released")" "$work/fields.now" | diff -u "$work/fields.released" - ||
  fail "the fields of zem_options moved since $baseline"
echo "zem_options: $(wc -l <"$work/fields.released") fields released, $(wc -l <"$work/fields.now") now"

echo "== consumers built outside the source tree against the prefix"
cp -r tests/consumers/c tests/consumers/cpp "$work/"
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig make -s -C "$work/c"
cmake -S "$work/cpp" -B "$work/cpp/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
[[ $(sed -n 's/^zem_DIR:PATH=//p' "$work/cpp/build/CMakeCache.txt") == "$prefix/lib/cmake/zem" ]] ||
  fail "find_package found another zem"
cmake --build "$work/cpp/build" >/dev/null
for consumer in "$work/c/zem-c" "$work/cpp/build/zem-cpp"; do
  ldd "$consumer" | grep -q "libzem.so.1 => $lib " || fail "$consumer does not load $lib"
done
! ldd "$work/cpp/build/zem-cpp-static" | grep -q libzem || fail "zem-cpp-static loads libzem"

# Settings in the order of the job file: title, copyright, emoticon answer,
# author; one row a line, fields separated by '|'.
settings=(
  "A tour of forum code|Free to share.|y|The zem developers"
  "Fish & <chips> \"quoted\"|||"
  "Emoticons left as typed|(c) 2024|n|Ann"
)
article=$root/examples/article.txt
compared=0
for row in "${settings[@]}"; do
  IFS='|' read -r title copyright emoticons author <<<"$row"
  printf '%s\n' "$article" "$work/program.html" "$title" "$copyright" "$emoticons" "$author" \
    >"$work/job.txt"
  "$prefix/bin/zem" "$work/job.txt" </dev/null >/dev/null
  for consumer in "$work/c/zem-c" "$work/cpp/build/zem-cpp" "$work/cpp/build/zem-cpp-static"; do
    for pieceSize in 0 1 7 4096 65536; do
      "$consumer" "$article" "$pieceSize" "$title" "$copyright" "$emoticons" "$author" \
        >"$work/consumer.html"
      cmp "$work/program.html" "$work/consumer.html" ||
        fail "${consumer##*/} at piece size $pieceSize, settings '$row'"
      compared=$((compared + 1))
    done
  done
done
echo "pages compared with the program's: $compared"

echo "== Python binding: pip install from a read-only copy of the project, as another user"
# A user who is not the clone's owner, on a clone nobody may write to: the
# wheel's library is built outside the tree, pip has no cache and no index.
# As root the check runs as nobody; otherwise as the user running it.
chmod 755 "$work"
readonly=$work/readonly
mkdir "$readonly"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$readonly" -xf -
chmod -R a-w,a+rX "$readonly"
home=$work/home
mkdir "$home"
as_user=()
if ((EUID == 0)); then
  chown nobody "$home"
  as_user=(runuser -u nobody --)
fi
user_run() {
  (cd "$home" && "${as_user[@]}" env HOME="$home" PIP_NO_CACHE_DIR=1 "$@")
}
user_run python3 -m venv "$home/venv"
user_run "$home/venv/bin/python" -m pip install --no-index --quiet "$readonly/python"
[[ ! -e $readonly/build && ! -e $readonly/python/build ]] || fail "pip built inside the tree"
# From elsewhere, so that the installed package is imported, not python/zem;
# it loads the library its wheel carries.
user_run "$home/venv/bin/python" -c 'import os, zem, zem._binding as binding
assert os.path.dirname(binding.library_path) == os.path.dirname(zem.__file__), binding.library_path'
user_run env ZEM_PROGRAM="$prefix/bin/zem" "$home/venv/bin/python" -m unittest discover \
  -s "$readonly/python/tests" -t "$readonly/python/tests"

echo "== PHP binding: FFI over the prefix's libzem.so.1, from the read-only copy, as that user"
user_run env LD_LIBRARY_PATH="$prefix/lib" php -r 'require $argv[1]; echo "loaded by its name: ", Zem\version(), "\n";' \
  "$readonly/php/src/Zem.php"
user_run env ZEM_LIBRARY="$lib" ZEM_PROGRAM="$prefix/bin/zem" php "$readonly/php/tests/run.php"
echo "== the library passed"
