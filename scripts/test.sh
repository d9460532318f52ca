#!/usr/bin/env bash
# Sets up, builds and tests the project three ways; fails when any step fails, after trying all:
#   1. under the sanitizers (build-asan/): every target, the tests and benches that scripts/run.sh
#      leaves out included, and every test (arguments go to this CTest run: -R NAME, -L LABEL...);
#   2. as scripts/run.sh builds (build/: RelWithDebInfo, no sanitizers), the build users run: the
#      programs scripts/run.sh starts, and the tests of loading and start-up (a second build of the
#      whole suite would not fit in CI's time);
#   3. the fuzz target of the cadastre import, which links the GIS engine, built with
#      scripts/fuzz.sh's own clang configuration and fuzzed for 20 seconds.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
failed=()

if scripts/build.sh --sanitize; then
  ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)" "$@" || failed+=("tests under the sanitizers")
else
  failed+=("sanitizer build")
fi

# The first throw, a library loaded beside a running import, the program started as its user
# starts it (alone, by gis-session's companion, over the bus).
startup=(test_frame test_tables_import test_tables_engine test_app_startup test_app_engine_load test_app_gis_wait test_platform_gis_session_e2e)
if scripts/build.sh gis-session terravox Taskvane vexal "${startup[@]}"; then
  regex="^($(IFS='|'; echo "${startup[*]}"))\$"
  ctest --test-dir build --output-on-failure --parallel "$(nproc)" -R "$regex" ||
    failed+=("tests of the build scripts/run.sh makes")
else
  failed+=("build of scripts/run.sh")
fi

scripts/fuzz.sh cadastre_import 20 || failed+=("fuzzing of cadastre_import")

if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
