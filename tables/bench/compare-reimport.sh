#!/usr/bin/env bash
# Whether two builds leave the same tables after importing each document again over the tables
# its first import wrote: each build's cadastre-import-bench imports every import test document
# twice (in process and over a private bus), and a generated plan of several blocks and a real
# block twice each; the tables are dumped by the second build and compared, and so are the files
# themselves, byte for byte. Both builds must run on the same day (archive rows carry the date).
#   tables/bench/compare-reimport.sh BEFORE/cadastre-import-bench AFTER/cadastre-import-bench
set -euo pipefail
before=$1 after=$2
cd "$(dirname "$0")/../.."
fixtures=$(ls tests/tables_import/fixtures/* | grep -v readme)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
status=0
for build in before after; do
    bench=${!build}
    if [ -x "$(dirname "$bench")/gis-session" ]; then
        export TERRAVOX_GIS_SESSION=$(realpath "$(dirname "$bench")/gis-session")
    else
        unset TERRAVOX_GIS_SESSION
    fi
    # Documents that fail to import fail here too; what they wrote is compared all the same.
    "$bench" --again --bus --into "$work/$build" $fixtures >"$work/$build.log" 2>&1 || true
    "$bench" --again --bus --plan-mb 3 --into "$work/$build-plan" >>"$work/$build.log" 2>&1 || true
    "$bench" --again --bus --real --plan-mb 3 --into "$work/$build-real" >>"$work/$build.log" 2>&1 || true
done
for part in "" "-bus" "-plan/in-process-0" "-plan/bus-0" "-real/in-process-0" "-real/bus-0"; do
    "$after" --dump "$work/before$part" >"$work/before.dump"
    "$after" --dump "$work/after$part" >"$work/after.dump"
    if cmp -s "$work/before.dump" "$work/after.dump"; then
        echo "same tables${part:+ ($part)}: $(grep -c '^==' "$work/after.dump") tables, $(wc -l <"$work/after.dump") lines"
    else
        echo "DIFFERENT tables${part:+ ($part)}:"
        diff "$work/before.dump" "$work/after.dump" | head -20
        status=1
    fi
done
# The files themselves, byte for byte.
: >"$work/files.diff"
for part in "" "-bus" "-plan" "-real"; do
    diff -r -q "$work/before$part" "$work/after$part" >>"$work/files.diff" || true
done
if [ ! -s "$work/files.diff" ]; then
    echo "same files: $(find "$work"/after* -type f | wc -l) files byte for byte"
else
    echo "DIFFERENT files:"
    head -20 "$work/files.diff"
    status=1
fi
exit $status
