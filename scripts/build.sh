#!/usr/bin/env bash
# Builds the project, or only the targets named after the options (and what they need).
# With --sanitize: AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/, by clang.
#   scripts/build.sh [--sanitize] [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
# Line tables are enough for a stack trace with file and line, and cost far less to compile and link
# than full debug information. The units of this build start at their fifth source (the sanitizer
# build's at their first), so that it compiles other sources with nothing before them
# (scripts/check-alone.sh --also-first-in).
dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
                  -DTERRAVOX_UNITY_ROTATE=4)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  # By clang: it compiles this build in about two thirds of gcc's processor time, and the code is
  # checked by a second compiler's warnings and sanitizers beside the gcc of the build users run.
  # It makes the libFuzzer targets too (scripts/fuzz.sh), the program's libraries with coverage
  # feedback, so that no second build of the libraries is made to fuzz them.
  dir=build-asan; flags=(-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug -DTERRAVOX_SANITIZE=ON
                         -DTERRAVOX_FUZZ=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DTERRAVOX_UNITY_ROTATE=0)
  # A folder configured for another compiler is configured anew.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
fi
# lld links the large programs with their debug information in half the time.
# TERRAVOX_LINK_THREADS=N: lld's threads per link (all processors by default). Where links run
# beside each other and beside compilers (scripts/test.sh sets 1), its threads only wait for one
# another: one each links a test program in about a quarter less processor time.
if command -v ld.lld >/dev/null; then
  ld=-fuse-ld=lld
  [ -n "${TERRAVOX_LINK_THREADS:-}" ] && ld+=" -Wl,--threads=$TERRAVOX_LINK_THREADS"
  flags+=("-DCMAKE_EXE_LINKER_FLAGS=$ld" "-DCMAKE_SHARED_LINKER_FLAGS=$ld" "-DCMAKE_MODULE_LINKER_FLAGS=$ld")
fi
if command -v ccache >/dev/null; then
  # The precompiled headers are passed with -include, which ccache caches only with this sloppiness.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$dir" --parallel "$(scripts/jobs.sh)" "${targets[@]}"
echo "$dir"
