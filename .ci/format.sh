#!/usr/bin/env bash
# CI, formatting: every C and C++ source the repository tracks must be as
# clang-format (.clang-format at the root) writes it. Fails listing the files
# that are not; `clang-format -i FILE` fixes one.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends clang-format
fi

mapfile -t sources < <(git ls-files '*.c' '*.h' '*.cpp' '*.hpp' '*.cc')
((${#sources[@]})) || { echo "no sources found" >&2; exit 1; }
clang-format --version
clang-format --dry-run --Werror "${sources[@]}"
echo "${#sources[@]} sources formatted as .clang-format asks"
