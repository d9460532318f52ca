#!/usr/bin/env bash
# The import of a plan made as a real block is (one block of 9,950 parcels, 132,500 distinct points
# in 50 MB) as users run it: over the bus beside gis-session, both started with the allocator
# setting scripts/run.sh gives them, beside `xmllint --stream`'s best of three in the same run.
# The machine's load is printed before and after, as it weighs on the ratio.
#   tables/bench/real-import.sh [--plan-mb N] BENCH
set -euo pipefail
mb=50
if [ "${1:-}" = "--plan-mb" ]; then mb=$2; shift 2; fi
bench=$(realpath "${1:?cadastre-import-bench}")
export QT_QPA_PLATFORM=offscreen
# As scripts/run.sh: malloc takes huge pages where the kernel gives them only on request; a
# setting of the user's own is kept.
if grep -qF '[madvise]' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null; then
  case ":${GLIBC_TUNABLES:-}:" in
    *:glibc.malloc.hugetlb=*) ;;
    *) export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1" ;;
  esac
fi
echo "load before: $(uptime)"
echo "GLIBC_TUNABLES=${GLIBC_TUNABLES:-}"
"$bench" --bus --real --plan-mb "$mb"
echo "load after: $(uptime)"
