#!/usr/bin/env bash
# Whether two builds of the cadastre import write the same tables, row for row: each build's
# cadastre-import-bench imports every import test document (in process and over a private bus),
# and a generated plan of several blocks (points recurring); the tables are dumped by the second
# build and compared.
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
exit $status
