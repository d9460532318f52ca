#!/usr/bin/env bash
# Every figure of the import, reader and start-up bounds, on the build users run, each beside its
# anchor measured in the same run, as one table (the benches' own lines kept in a log).
#   scripts/figures.sh [--rounds N] [--log FILE] [BUILD]      (BUILD: build by default)
# The benches must be built in BUILD: cadastre-import-bench, reader-limit-bench, zones-bench,
# plan-bench, startup-bench (with gis-session and terravox). A figure whose bench is missing or
# fails is shown as n/a. Wall times depend on the machine's load, printed at the start and the end:
# compare them on a calm machine; the memory ratios do not depend on it.
set -uo pipefail
rounds=1 log=""
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    *) break ;;
    esac
done
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "$log" ] || log=$work/figures.log
: >"$log"
export QT_QPA_PLATFORM=offscreen
# As scripts/run.sh starts the program: the allocator's tunables (scripts/malloc-tunables.sh).
. scripts/malloc-tunables.sh
export GLIBC_TUNABLES=$(terravox_malloc_tunables)
echo "load at start: $(uptime)"
echo "build: $build; GLIBC_TUNABLES=${GLIBC_TUNABLES:-}"

rows=()
row() { rows+=("$(printf '%-40s %-34s %-26s %7s  %s' "$@")"); }
# Runs a bench into the log (its lines also in $work/out); false when it is missing or fails.
run() {
    local what=$1; shift
    echo "== $what: $*" >>"$log"
    if [ ! -x "$1" ] && [ "${1##*.}" != sh ]; then
        echo "missing: $1" | tee -a "$log" >&2
        return 1
    fi
    "$@" >"$work/out" 2>&1
    local status=$?
    grep -v 'XDG_RUNTIME_DIR\|propagateSizeHints' "$work/out" >>"$log"
    [ $status -eq 0 ] || echo "$what: exit $status (see $log)" >&2
    return $status
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "n/a"; else printf "%.2fx", a / b }'; }

bench=$build/tables/bench/cadastre-import-bench

# The figures of a run of tables/bench/real-import.sh, from its summary.
real_import_figures() {
    local o=$work/out
    doc=$(awk '/ MB document;/ { print $1 }' "$o")
    lint=$(awk '/xmllint --stream best/ { print $(NF - 1) }' "$o")
    bus=$(awk '/import over the bus/ && !/round/ { print $6 }' "$o")
    whole=$(awk '/ours, whole process/ { print $4 }' "$o")
    peer=$(awk '/peer, whole process/ { print $4 }' "$o")
    # The peaks' lines only (the log's first lines name the importer too).
    imp=$(awk '/^  importer / { print $2 }' "$o")
    gis=$(awk '/^  gis-session / { print $2 }' "$o")
    both=$(awk '/^  both / { print $2 }' "$o")
    pk=$(awk '/^  peer  / { print $2 }' "$o")
}

# The import of the 50 MB real block over the bus, beside xmllint and the lxml + GDAL peer.
if run "import 50 MB" tables/bench/real-import.sh --plan-mb 50 --rounds "$rounds" "$bench"; then
    real_import_figures
    row "import ${doc} MB block, bus: ours/xmllint" "import $bus s" "xmllint best of 3 $lint s" "$(ratio "$bus" "$lint")" "<= 3x calm, 3.5x busy"
    row "  the same, our whole process/xmllint" "whole $whole s" "xmllint $lint s" "$(ratio "$whole" "$lint")" ""
    row "  peer/ours, whole process each" "ours $whole s" "peer $peer s" "$(ratio "$peer" "$whole")" ">= 2x"
    row "  peak: importer/peer" "importer $imp MB" "peer $pk MB" "$(ratio "$imp" "$pk")" ""
    row "  peak: (importer + gis-session)/peer" "both $both MB (gis $gis)" "peer $pk MB" "$(ratio "$both" "$pk")" "<= 1x"
    row "  peaks/file: importer, gis-session" "$(ratio "$imp" "$doc"), $(ratio "$gis" "$doc")" "file $doc MB" "" ""
    row "  peak/file: peer" "$(ratio "$pk" "$doc")" "file $doc MB" "" ""
else
    row "import 50 MB block, bus" "n/a" "" "" "<= 3x calm, 3.5x busy"
fi

# A block of one parcel of 390,000 points, imported over the bus as users run it (the importer a
# process of its own beside gis-session): each process's peak against the file.
if run "one 390,000-point parcel" tables/bench/real-import.sh --plan-mb 1 --one-parcel 390000 --rounds "$rounds" "$bench"; then
    real_import_figures
    row "one 390,000-point parcel, bus: importer" "peak $imp MB" "file $doc MB" "$(ratio "$imp" "$doc")" "<= 2x"
    row "  gis-session" "peak $gis MB" "file $doc MB" "$(ratio "$gis" "$doc")" "<= 2x"
    row "  import over the bus" "$bus s" "" "" ""
else
    row "one 390,000-point parcel" "n/a" "" "" "<= 2x"
fi

# The 120 MB zones file: open and save, each step's peak over the program's empty window.
zones=$build/cadastre/bench/zones-bench
if run "zones file made" "$zones" --make "$work/zones.xml" && run "zones open and save" "$zones" --save "$work/zones-saved.xml" "$work/zones.xml"; then
    size=$(awk '/^file:/ { print $(NF - 1) }' "$work/out")
    for step in open save; do
        read -r s peak times < <(awk -v s="$step:" '$1 == s { print $2, $5, $(NF - 3) }' "$work/out")
        row "zones file of $size MB: $step" "$peak MB over empty window, $s s" "file $size MB" "${times:-n/a}x" "<= 2x"
    done
else
    row "zones 120 MB open and save" "n/a" "" "" "<= 2x"
fi

# The plan of one 399,000-point parcel: open and save, peak over the empty window.
plan=$build/cadastre4/bench/plan-bench
if run "plan of one 399,000-point parcel" "$plan" --parcels 1 --points 399000; then
    size=$(awk '/^file:/ { print $(NF - 1) }' "$work/out")
    read -r load save < <(awk '/^memory by step/ { gsub(",", ""); for (i = 1; i <= NF; ++i) { if ($i == "load" && l == "") l = $(i + 1); if ($i == "save" && s == "") s = $(i + 1) } print l, s }' "$work/out")
    [ -n "$size" ] || size=$(awk '/^file:/ { print }' "$work/out" | grep -o '[0-9.]* MB' | tail -1 | cut -d' ' -f1)
    loadS=$(awk '$1 == "load:" { print $2 }' "$work/out")
    saveS=$(awk '$1 == "save:" { print $2 }' "$work/out")
    row "plan, one 399,000-point parcel: open" "${load:-n/a} MB over empty window, ${loadS:-n/a} s" "file ${size:-n/a} MB" "$(ratio "$load" "$size")" "<= 3x"
    row "  save" "${save:-n/a} MB over empty window, ${saveS:-n/a} s" "file ${size:-n/a} MB" "$(ratio "$save" "$size")" "<= 3x"
else
    row "plan of one 399,000-point parcel" "n/a" "" "" "<= 3x"
fi

# A 2 GB coordinate file and journal (sparse) through the program's readers.
truncate -s 2G "$work/big-coords.txt" "$work/big-journal.txt"
if run "2 GB reader inputs" "$build/tables/bench/reader-limit-bench" --coords "$work/big-coords.txt" --journal "$work/big-journal.txt"; then
    for reader in coords journal; do
        read -r verdict s peak base < <(awk -v r="$reader" '$1 == r { print $4, $6, $9, $14 }' "$work/out")
        row "2 GB $reader file: $verdict" "$s s, +$peak MB" "process $base MB" "" "refused before read"
    done
else
    row "2 GB coordinate file and journal" "n/a (read or failed)" "" "" "refused before read"
fi

# Start-up: the median of 7 runs against gis-session alone.
if run "start-up" "$build/mainwindow/bench/startup-bench" --runs 7; then
    read -r shown times < <(awk '/x alone/ { for (i = 3; i < NF; ++i) if ($(i + 1) ~ /^alone/) print $(i - 2), $i }' "$work/out")
    alone=$(awk '/gis-session alone/ { print $(NF - 1) }' "$work/out")
    row "start-up median vs gis-session alone" "${shown:-n/a} ms to the tool window" "alone ${alone:-n/a} ms" "${times:-n/a}" "<= 1.5x"
else
    row "start-up median vs gis-session alone" "n/a" "" "" "<= 1.5x"
fi

echo
printf '%-40s %-34s %-26s %7s  %s\n' "figure" "measured" "anchor" "ratio" "bound"
printf '%s\n' "${rows[@]}"
echo
echo "load at end: $(uptime)"
echo "the benches' own lines: $log"
[ "$log" = "$work/figures.log" ] && { echo "(kept only with --log FILE)"; }
exit 0
