#!/usr/bin/env bash
# The libFuzzer targets of every reader of outside input (tests/fuzz/targets.txt), built with clang.
#   scripts/fuzz.sh                    lists the targets
#   scripts/fuzz.sh NAME [SECONDS]     builds NAME and fuzzes it (300 s by default) from its seeds
#   scripts/fuzz.sh --all [SECONDS]    builds every target and runs each in turn (20 s by default)
# The corpus grows in build-fuzz/corpus/NAME; a crash leaves its input in build-fuzz/crashes/NAME.
set -euo pipefail
cd "$(dirname "$0")/.."
manifest=tests/fuzz/targets.txt
names() { grep -v '^#' "$manifest" | grep '|' | cut -d'|' -f1 | tr -d ' '; }
field() { grep "^$1 *|" "$manifest" | cut -d'|' -f"$2"; }

if [ $# -eq 0 ]; then
  names
  exit 0
fi

build() {
  scripts/setup.sh >/dev/null
  # -O1, as libFuzzer's own guide builds its targets: each unit compiles in 7-13% less processor
  # time than at -O2 (CI builds them from nothing), and the sanitizers find the same faults.
  # The units start at their third source (the sanitizer build's at their first, the build
  # scripts/run.sh makes at their fifth), so that scripts/check-alone.sh --also-first-in need not
  # compile those sources alone again.
  # lld, one thread a link, as scripts/test.sh links the other builds: the GNU linker takes about
  # three times its processor time for a program of this size.
  local ld=()
  command -v ld.lld >/dev/null && ld=("-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -Wl,--threads=1")
  CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DTERRAVOX_UNITY_ROTATE=2 \
    -DTERRAVOX_FUZZ=ON -DTERRAVOX_SANITIZE=ON "${ld[@]}" >/dev/null
  cmake --build build-fuzz --parallel "${FUZZ_JOBS:-$(scripts/jobs.sh)}" --target "$@"
}

run() {
  local name=$1 seconds=$2 corpus=build-fuzz/corpus/$1 crashes=build-fuzz/crashes/$1
  mkdir -p "$corpus" "$crashes"
  # libFuzzer takes folders to fuzz from (a file given alone is only replayed): the seeds are
  # gathered into one.
  local seeds=build-fuzz/seeds/$name
  rm -rf "$seeds" && mkdir -p "$seeds"
  for s in $(field "$name" 4); do
    if [ -d "$s" ]; then find "$s" -type f -exec cp -t "$seeds" {} +; else cp "$s" "$seeds"; fi
  done
  # Only a crash, a leak-free sanitizer report or a timeout fails: leaks are left to the tests.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    QT_QPA_PLATFORM=offscreen \
    "build-fuzz/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
    -max_len=65536 -dict="tests/fuzz/dict/$name.dict" -artifact_prefix="$crashes/" -print_final_stats=1 \
    "$corpus" "$seeds"
}

if [ "$1" = --all ]; then
  seconds=${2:-20}
  targets=()
  for n in $(names); do targets+=("${n}_fuzz"); done
  build "${targets[@]}"
  # Every target is run though one before it failed; the failures are named at the end.
  failed=()
  for n in $(names); do run "$n" "$seconds" || failed+=("$n"); done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing failed: ${failed[*]} (inputs in build-fuzz/crashes/)" >&2
    exit 1
  fi
  exit 0
fi

name=$1
if ! names | grep -qx "$name"; then
  echo "No fuzz target \"$name\"; the targets are:" >&2
  names >&2
  exit 2
fi
build "${name}_fuzz"
run "$name" "${2:-300}"
