#!/usr/bin/env bash
# A plan made as a real block (tables/bench/real-import.sh) imported, then again over the tables
# it wrote, in process and over the bus beside gis-session, both with the allocator settings
# scripts/run.sh gives them; ROUNDS rounds, each a fresh pair, with the machine's load beside.
# Each round prints wall and processor seconds of both imports and their ratio (again / fresh).
#   tables/bench/reimport.sh [--plan-mb N] [--rounds N] BENCH
set -euo pipefail
mb=50 rounds=3
while [ $# -gt 0 ]; do
    case $1 in
    --plan-mb) mb=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) break ;;
    esac
done
bench=$(realpath "${1:?cadastre-import-bench}")
export QT_QPA_PLATFORM=offscreen
. "$(dirname "$(realpath "$0")")/../../scripts/malloc-tunables.sh"
export GLIBC_TUNABLES=$(terravox_malloc_tunables)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --real --plan-mb "$mb" --plans-in "$work/plans" --make-only | grep -v '^plan ' || true
doc=$(ls "$work"/plans/*/kpt-block.xml)
for ((r = 1; r <= rounds; ++r)); do
    rm -rf "$work"/layers*
    echo "round $r, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
    "$bench" --whole --again --bus --into "$work/layers" "$doc" >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
    sed -n '/^again over its own layers (wall/,/^peaks/p' "$work/out" | grep -v '^peaks' | grep -v '^$'
    echo "round $r, load after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
