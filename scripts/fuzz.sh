#!/usr/bin/env bash
# The libFuzzer targets of every reader of outside input (tests/fuzz/targets.txt), built by the
# sanitizer build (scripts/build.sh --sanitize: clang, the program's libraries with coverage).
#   scripts/fuzz.sh                    lists the targets
#   scripts/fuzz.sh NAME [SECONDS]     builds NAME and fuzzes it (300 s by default) from its seeds
#   scripts/fuzz.sh --all [SECONDS]    builds every target and runs each in turn (20 s by default)
#   scripts/fuzz.sh --run BUILD NAME SECONDS   fuzzes NAME as built in BUILD (CTest's fuzz tests)
# The corpus grows in BUILD/fuzz/corpus/NAME; a crash leaves its input in BUILD/fuzz/crashes/NAME.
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
  scripts/build.sh --sanitize "$@" >/dev/null
}

run() {
  local build=$1 name=$2 seconds=$3
  local corpus=$build/fuzz/corpus/$name crashes=$build/fuzz/crashes/$name
  mkdir -p "$corpus" "$crashes"
  # libFuzzer takes folders to fuzz from (a file given alone is only replayed): the seeds are
  # gathered into one.
  local seeds=$build/fuzz/seeds/$name
  rm -rf "$seeds" && mkdir -p "$seeds"
  for s in $(field "$name" 4); do
    if [ -d "$s" ]; then find "$s" -type f -exec cp -t "$seeds" {} +; else cp "$s" "$seeds"; fi
  done
  # Only a crash, a leak-free sanitizer report or a timeout fails: leaks are left to the tests.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    QT_QPA_PLATFORM=offscreen \
    "$build/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
    -max_len=65536 -dict="tests/fuzz/dict/$name.dict" -artifact_prefix="$crashes/" -print_final_stats=1 \
    "$corpus" "$seeds"
}

if [ "$1" = --run ]; then
  [ $# -eq 4 ] || { echo "scripts/fuzz.sh --run BUILD NAME SECONDS" >&2; exit 2; }
  run "$2" "$3" "$4"
  exit
fi

if [ "$1" = --all ]; then
  seconds=${2:-20}
  targets=()
  for n in $(names); do targets+=("${n}_fuzz"); done
  build "${targets[@]}"
  # Every target is run though one before it failed; the failures are named at the end.
  failed=()
  for n in $(names); do run build-asan "$n" "$seconds" || failed+=("$n"); done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing failed: ${failed[*]} (inputs in build-asan/fuzz/crashes/)" >&2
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
run build-asan "$name" "${2:-300}"
