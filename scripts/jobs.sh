#!/usr/bin/env bash
# How many compilers to run at once: one per processor, but no more than the memory now available
# holds at MB megabytes each (a unit of this project takes up to about 800 MB under GCC). On a
# machine whose memory others already use, more at once only makes the kernel reclaim and refault
# pages (processor time spent in the kernel) or kill a compiler, failing the build.
#   scripts/jobs.sh [MB]        (1024 by default; JOBS set in the environment decides instead)
set -euo pipefail
if [ -n "${JOBS:-}" ]; then
  echo "$JOBS"
  exit 0
fi
per=${1:-1024}
cpus=$(nproc)
avail=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo 2>/dev/null || true)
jobs=$cpus
if [ -n "$avail" ]; then
  fit=$((avail / per))
  [ "$fit" -lt "$jobs" ] && jobs=$fit
fi
[ "$jobs" -lt 1 ] && jobs=1
echo "$jobs"
