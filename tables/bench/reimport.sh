#!/usr/bin/env bash
# A plan made as a real block (tables/bench/real-import.sh) imported, then again over the tables
# it wrote, in process and over the bus beside gis-session, both with the allocator settings
# scripts/run.sh gives them; ROUNDS rounds, each a fresh pair, with the machine's load beside.
# Each round prints wall and processor seconds of both imports and their ratio (again / fresh);
# then, as a user imports next month's plan in a new session of the program over the tables the
# last one left, the plan imported fresh by one process and again by another, with the second's
# seconds and peaks beside the first's.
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
    rm -rf "$work"/layers*
    for run in fresh next; do
        "$bench" --whole --bus --into "$work/layers" "$doc" >"$work/$run" 2>&1 || { cat "$work/$run"; exit 1; }
    done
    awk 'BEGIN { n = 0 } /^figures/ { s[n] = $6; b[n] = $8; p[n] = $10; i[n] = $12; g[n] = $14; ++n }
         END { printf "in a new session over the tables: in process %.3f s against %.3f fresh (%.2fx), peak %.1f MB against %.1f;\n", s[1], s[0], s[1] / s[0], p[1] / 1024, p[0] / 1024
               printf "  over the bus %.3f s against %.3f fresh (%.2fx), importer %.1f MB against %.1f, gis-session %.1f MB against %.1f\n", b[1], b[0], b[1] / b[0], i[1] / 1024, i[0] / 1024, g[1] / 1024, g[0] / 1024 }' \
        "$work/fresh" "$work/next"
    echo "round $r, load after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
