#!/usr/bin/env bash
# Sets up, builds and checks the project three ways; fails when any step fails, after trying all:
#   1. under the sanitizers (build-asan/): every target, the tests and benches that scripts/run.sh
#      leaves out included, and every test (arguments go to this CTest run: -R NAME, -L LABEL...),
#      among them every fuzz target, a libFuzzer program there, fuzzed from its seeds for
#      10 seconds (the import's 40; label "fuzz"; a target that does not build fails the build);
#   2. as scripts/run.sh builds (build/: RelWithDebInfo, no sanitizers), the build users run: the
#      programs scripts/run.sh starts, and the tests of loading, start-up and the GIS session's
#      window placement (a second build of the whole suite would not fit in CI's time); any
#      warning of that build fails it;
#   3. every source of the program compiled alone, out of its unit (scripts/check-alone.sh, syntax
#      only, over the sanitizer build's commands): a source that builds only beside another fails,
#      as does any warning. After builds from nothing (as in CI) the sources they compiled with
#      nothing before them are not compiled again (the two builds start the program's units at
#      different sources: cmake/Unity.cmake), and any warning of the sanitizer build or of the
#      build scripts/run.sh makes fails it.
#      The tests' sources are left to a run of the script by hand (about 7 processor-minutes more).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
# A quarantine of freed blocks of 32 MB, not 256: the tests' processes filled the larger one and
# paid its pages; 32 MB still hold a freed block back for many steps of any test.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=32
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
# Its builds run a compiler or a linker on every processor: each link on one thread.
export TERRAVOX_LINK_THREADS=1
# Plan copies left by a killed test go to a cache of the run's own, never offered to the user's
# program or to a later run.
XDG_CACHE_HOME=$(mktemp -d)
export XDG_CACHE_HOME
failed=()
# The failing tests are named again at the end, where a log cut to its tail still shows them.
failed_tests() {
  local list=$1/Testing/Temporary/LastTestsFailed.log
  [ -f "$list" ] && cut -d: -f2 "$list" | paste -sd' ' -
}

# A build from nothing compiles every unit, so its output shows every warning of the program.
asan_fresh=
[ -f build-asan/build.ninja ] || asan_fresh=1
asan_log=$(mktemp)
release_log=
trap 'rm -rf "$XDG_CACHE_HOME" "$asan_log" "$release_log"' EXIT
asan_built=
if scripts/build.sh --sanitize 2>&1 | tee "$asan_log"; then
  asan_built=1
  if grep -q 'warning:' "$asan_log"; then
    failed+=("sanitizer build (it warns)")
  fi
  ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)" "$@" ||
    failed+=("tests under the sanitizers: $(failed_tests build-asan)")
else
  failed+=("sanitizer build")
fi

# The first throw, a library loaded beside a running import, the program started as its user
# starts it (alone, by gis-session's companion, over the bus), the GIS session's window placed and
# brought back across restarts under a window manager.
startup=(test_frame test_tables_import test_tables_engine test_app_startup test_app_engine_load test_app_gis_wait
         test_platform_gis_session_e2e test_app_placement_session)
release_fresh=
[ -f build/build.ninja ] || release_fresh=1
release_log=$(mktemp)
release_clean=
if scripts/build.sh gis-session terravox Taskvane vexal "${startup[@]}" 2>&1 | tee "$release_log"; then
  if grep -q 'warning:' "$release_log"; then
    failed+=("build of scripts/run.sh (it warns)")
  else
    release_clean=1
  fi
  regex="^($(IFS='|'; echo "${startup[*]}"))\$"
  ctest --test-dir build --output-on-failure --parallel "$(nproc)" -R "$regex" ||
    failed+=("tests of the build scripts/run.sh makes: $(failed_tests build)")
else
  failed+=("build of scripts/run.sh")
fi

if [ -n "$asan_built" ]; then
  # After a build from nothing without a warning, the sources it compiled with nothing before them
  # are not compiled alone again; nor those the build scripts/run.sh makes compiled so (its units
  # start elsewhere; a unit that failed left no object).
  skip=()
  [ -n "$asan_fresh" ] && ! grep -q 'warning:' "$asan_log" && skip=(--after-clean-build)
  [ -n "$release_fresh" ] && [ -n "$release_clean" ] && skip+=(--also-first-in build)
  scripts/check-alone.sh "${skip[@]}" build-asan '^(?!tests/)' || failed+=("sources compiled alone")
fi

if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
