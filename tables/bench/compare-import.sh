#!/usr/bin/env bash
# Whether two builds of the cadastre import write the same tables, row for row: each build's
# cadastre-import-bench imports every import test document (in process and over a private bus),
# and a generated plan of several blocks (points recurring); the tables are dumped by the second
# build and compared, and so are the files themselves, byte for byte.
#   tables/bench/compare-import.sh BEFORE/cadastre-import-bench AFTER/cadastre-import-bench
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
    # A gis-session copied beside a bench is that build's (a bench names its own build's otherwise).
    if [ -x "$(dirname "$bench")/gis-session" ]; then
        export TERRAVOX_GIS_SESSION=$(realpath "$(dirname "$bench")/gis-session")
    else
        unset TERRAVOX_GIS_SESSION
    fi
    # Documents that fail to import fail here too; what they wrote is compared all the same.
    "$bench" --bus --into "$work/$build" $fixtures >"$work/$build.log" 2>&1 || true
    "$bench" --plan-mb 7 --into "$work/$build-plan" >>"$work/$build.log" 2>&1 || true
done
for part in "" "-bus" "-plan/in-process-0"; do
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
if diff -r -q "$work/before" "$work/after" >"$work/files.diff" && diff -r -q "$work/before-bus" "$work/after-bus" >>"$work/files.diff" &&
    diff -r -q "$work/before-plan" "$work/after-plan" >>"$work/files.diff"; then
    echo "same files: $(find "$work/after" "$work/after-bus" "$work/after-plan" -type f | wc -l) files byte for byte"
else
    echo "DIFFERENT files:"
    head -20 "$work/files.diff"
    status=1
fi
exit $status
