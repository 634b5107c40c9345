#!/usr/bin/env bash
# CI, reliability: the unit tests under valgrind memcheck, the pathological
# inputs in the release build, and every fuzz target for a bounded time.
# Fails on any leak, invalid access, slow case or fuzzer finding. valgrind.supp
# holds the one known false alarm (GoogleTest printing padding bytes).
#
# ZEM_FUZZ_SECONDS (default 60, 150 on a machine of fewer than 4
# processors) is the time each fuzz target runs, and ZEM_FUZZ_WORKERS
# (default: the processors, 2 to 8) the number of fuzzing processes it runs in;
# the defaults give every target a million runs or more.
set -euo pipefail
cd "$(dirname "$0")/.."

processors=$(nproc)
default_workers=$((processors < 2 ? 2 : processors > 8 ? 8 : processors))
fuzz_workers=${ZEM_FUZZ_WORKERS:-$default_workers}
fuzz_seconds=${ZEM_FUZZ_SECONDS:-$((processors < 4 ? 150 : 60))}

echo "== unit tests under valgrind memcheck"
cmake --preset debug >/dev/null
cmake --build --preset debug
# The programs behind the tests labelled "unit", as CTest knows them.
mapfile -t unit_tests < <(ctest --preset debug -L unit --show-only=json-v1 | python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
print("\n".join(sorted({test["command"][0] for test in tests if "command" in test})))')
((${#unit_tests[@]})) || { echo "no unit test programs found" >&2; exit 1; }
# All at once (each is one process); --track-origins would say where an
# uninitialised value came from, at three times the cost: rerun with it by hand.
pids=()
for program in "${unit_tests[@]}"; do
  valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --suppressions=.ci/valgrind.supp \
    "$program" --gtest_brief=1 \
    >"$program.memcheck.log" 2>&1 &
  pids+=($!)
done
failed=0
for index in "${!pids[@]}"; do
  if wait "${pids[$index]}"; then
    echo "${unit_tests[$index]}: clean"
  else
    cat "${unit_tests[$index]}.memcheck.log" >&2
    failed=1
  fi
done
((failed == 0)) || { echo "memcheck found errors or leaks" >&2; exit 1; }

echo "== pathological inputs (release build)"
cmake --preset release >/dev/null
cmake --build --preset release --target zem pathological_tests
ctest --preset release -L pathological

echo "== fuzzing, ${fuzz_seconds} s a target in ${fuzz_workers} processes"
# The build also makes the dictionary from the rule tables (fuzz/make_dictionary.cpp).
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
dictionary=build/fuzz/fuzz/zem.dict
work=build/fuzz/work
rm -rf "$work" && mkdir -p "$work"
# Each target with the longest input it gets: long enough for lines that
# cross many pieces (the conversion reads in pieces of 1 to 64 bytes) and for
# an item past its 4096-byte limit, short enough that the plain scan, which
# tries all 52 tag rows at every byte, leaves time for a million runs.
for target in conversion:192 library:192 answer_item:4200 line_editor:512 custom_tags:512; do
  name=${target%%:*}
  mkdir -p "$work/$name" "$work/$name-findings"
  log="$work/$name.log"
  if ! (cd "$work/$name-findings" &&
        "$OLDPWD/build/fuzz/fuzz/${name}_fuzzer" -fork="$fuzz_workers" \
          -max_total_time="$fuzz_seconds" -max_len="${target##*:}" \
          -dict="$OLDPWD/$dictionary" "$OLDPWD/$work/$name" "$OLDPWD/fuzz/corpus/$name") \
       >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz target $name found a fault; its input is in $work/$name-findings" >&2
    exit 1
  fi
  if compgen -G "$work/$name-findings/*" >/dev/null; then
    echo "fuzz target $name left findings in $work/$name-findings" >&2
    exit 1
  fi
  executions=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  echo "$name: ${executions:-0} executions, no finding"
done
