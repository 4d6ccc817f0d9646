#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in their own
# build directory, replays the seed corpus and every input that once made a
# target fail, then fuzzes every target at once for the given seconds.
# Exits non-zero when any target fails; the failing input is kept in
# BUILD/crashes/<target>/ and the log in BUILD/logs/<target>.log.
#
#   sh tests/fuzz/run.sh [BUILD [SECONDS]]      (defaults: build-fuzz 30)
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-fuzz}
seconds=${2:-30}
targets="display key_decoder telnet kermit_packet kermit_receive kermit_window block_receive statistics ymodem_receive zmodem_receive phone_directory"

compiler=clang++
command -v clang++-14 >/dev/null 2>&1 && compiler=clang++-14
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" -j"$(nproc)" || exit 1
build=$(cd "$build" && pwd)
mkdir -p "$build/logs"

failed=""
# The seeds and the inputs of failures found before must all pass; one that
# hangs fails after a minute, not after libFuzzer's twenty.
for t in $targets; do
  dirs="$here/corpus/$t"
  [ -d "$here/regress/$t" ] && dirs="$dirs $here/regress/$t"
  mkdir -p "$build/corpus/$t" "$build/crashes/$t"
  if ! "$build/fuzz_$t" -runs=0 -timeout=60 -artifact_prefix="$build/crashes/$t/" $dirs \
      >"$build/logs/$t.replay.log" 2>&1; then
    failed="$failed $t"
    echo "fuzz_$t fails on a kept input:"
    grep -a -E "fuzz check failed|ERROR:|runtime error|SUMMARY|Running|Test unit written" "$build/logs/$t.replay.log" | head -10
  fi
done

pids=""
for t in $targets; do
  case " $failed " in *" $t "*) continue ;; esac
  "$build/fuzz_$t" -seed=1 -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$t/" "$build/corpus/$t" "$here/corpus/$t" \
    >"$build/logs/$t.log" 2>&1 &
  pids="$pids $t:$!"
done
for entry in $pids; do
  t=${entry%%:*}
  if wait "${entry#*:}"; then
    runs=$(grep -a -o "stat::number_of_executed_units: [0-9]*" "$build/logs/$t.log" | grep -o "[0-9]*$")
    echo "fuzz_$t: ${runs:-?} inputs in ${seconds}s, no failure"
  else
    failed="$failed $t"
    echo "fuzz_$t FAILED:"
    grep -a -E "fuzz check failed|ERROR:|runtime error|SUMMARY|Test unit written" "$build/logs/$t.log" | head -10
  fi
done
if [ -n "$failed" ]; then
  echo "fuzz targets failing:$failed (logs in $build/logs)"
  exit 1
fi
