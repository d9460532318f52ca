#!/usr/bin/env bash
# The import of a plan made as a real block is (one block of 9,950 parcels, 132,500 distinct points
# in 50 MB) as users run it: over the bus beside gis-session, both started with the allocator
# settings scripts/run.sh gives them; in the same run, beside `xmllint --stream`'s best of three
# and the peer an office would write (tables/bench/peer-import.py: lxml and GDAL), each a whole
# process. The machine's load is printed before and after, as it weighs on the ratios.
#   tables/bench/real-import.sh [--plan-mb N] [--one-parcel N] [--rounds N] BENCH
# BENCH is a cadastre-import-bench; the import over the bus is made by the cadastre-bus-import-bench
# built beside it where there is one (a release build's), whose process maps what the program's
# does while it imports over the bus (no GIS engine); --one-parcel N puts a parcel of N points into the block;
# --rounds N imports N times by each (ours and the peer's in turn), the least times counted.
# Ours is timed twice: the import over the bus (as the bench times it) and its whole process
# (the bench with its private bus and gis-session, start to exit); the peer's is a whole process.
# Peaks: the importer's and gis-session's from the bench, the peer's and xmllint's from time -v;
# beside them the peak of the summed proportional set size (PSS) of our processes (the importer
# and gis-session, not the private bus's daemon) and of the peer's, sampled about every 20 ms:
# pages of a library both of ours map are counted once there, split between them.
set -euo pipefail
mb=50 one=0 rounds=1
while [ $# -gt 0 ]; do
    case $1 in
    --plan-mb) mb=$2; shift 2 ;;
    --one-parcel) one=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) break ;;
    esac
done
bench=$(realpath "${1:?cadastre-import-bench}")
importer=$(dirname "$bench")/cadastre-bus-import-bench
[ -x "$importer" ] || importer=$bench
peer=$(dirname "$(realpath "$0")")/peer-import.py
export QT_QPA_PLATFORM=offscreen
# As scripts/run.sh: the allocator's tunables (scripts/malloc-tunables.sh); a setting of the
# user's own is kept.
. "$(dirname "$(realpath "$0")")/../../scripts/malloc-tunables.sh"
export GLIBC_TUNABLES=$(terravox_malloc_tunables)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load before: $(uptime)"
echo "GLIBC_TUNABLES=${GLIBC_TUNABLES:-}"
echo "importer over the bus: $importer"
made=(--real --plan-mb "$mb" --plans-in "$work/plans" --make-only)
[ "$one" -gt 0 ] && made+=(--one-parcel "$one")
"$bench" "${made[@]}" | grep -v '^plan '
doc=$(ls "$work"/plans/*/kpt-block.xml)
bytes=$(stat -c %s "$doc")

# Wall seconds and peak kB of a whole process: "SECONDS KB".
timed() { /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>&1 || { cat "$work/out"; return 1; }; cat "$work/time"; }
least() { awk 'NR == 1 || $1 < m { m = $1 } END { print m }'; }

# Every process below Pid (itself too), from the kernel's lists of children.
below() {
    local p t c
    echo "$1"
    for t in /proc/"$1"/task/*/children; do
        c=()
        # The list has no line's end: read fills it and answers false.
        read -ra c <"$t" 2>/dev/null || true
        for p in "${c[@]}"; do below "$p"; done
    done
}
# Samples the PSS of the processes below Pid, summed, while Pid runs; writes the peak (kB) to File.
# The processes of the timing and the bus's daemon are left out.
pss_peak() {
    local root=$1 file=$2 peak=0 sum p comm key value rest
    while [ -d /proc/"$root" ]; do
        sum=0
        for p in $(below "$root"); do
            read -r comm <"/proc/$p/comm" 2>/dev/null || continue
            case $comm in bash | time | dbus-daemon) continue ;; esac
            while read -r key value rest; do
                [ "$key" = Pss: ] && { sum=$((sum + value)); break; }
            done <"/proc/$p/smaps_rollup" 2>/dev/null
        done
        [ "$sum" -gt "$peak" ] && peak=$sum
        sleep 0.02
    done
    echo "$peak" >"$file"
}
# timed, with the peak of the summed PSS of what it runs appended: "SECONDS KB PSS-KB".
timed_pss() {
    timed "$@" >"$work/timed" &
    local run=$!
    pss_peak "$run" "$work/pss" &
    local sampler=$!
    wait "$run" || { wait "$sampler"; cat "$work/timed"; return 1; }
    wait "$sampler"
    echo "$(cat "$work/timed") $(cat "$work/pss")"
}

lint=$(for k in 1 2 3; do timed xmllint --noout --stream "$doc"; done | sort -n | head -1)
ours="" peers=""
for ((k = 1; k <= rounds; ++k)); do
    # The bench writes over the bus into "<into>-bus": each round imports into no tables.
    rm -rf "$work/ours" "$work/ours-bus" "$work/peer"
    whole=$(timed_pss "$importer" --bus --bus-only --whole --into "$work/ours" "$doc")
    grep -q '^figures ' "$work/out" || { cat "$work/out"; exit 1; }
    ours+="$whole $(awk '/^figures /{ print $8, $12, $14 }' "$work/out")"$'\n'
    peers+="$(timed_pss "$peer" --into "$work/peer" "$doc")"$'\n'
done
# Per round, ours: whole s, whole kB, PSS kB, bus s, importer kB, gis-session kB; the peer: s, kB, PSS kB.
awk -v bytes="$bytes" -v lint="$lint" -v rounds="$rounds" -v ours="$ours" -v peer="$peers" 'BEGIN {
    split(lint, l, " "); mbytes = bytes / 1048576
    n = split(ours, o, "\n"); split(peer, p, "\n")
    for (k = 1; k <= rounds; ++k) {
        split(o[k], a, " "); split(p[k], b, " ")
        if (k == 1 || a[1] < whole) whole = a[1]
        if (k == 1 || a[4] < bus) bus = a[4]
        if (a[3] > pss) pss = a[3]
        if (a[5] > imp) imp = a[5]
        if (a[6] > gis) gis = a[6]
        if (k == 1 || b[1] < pw) pw = b[1]
        if (b[2] > pk) pk = b[2]
        if (b[3] > ppss) ppss = b[3]
        printf "round %d: ours %.2f s whole (import over the bus %.2f s), peer %.2f s: peer/ours %.2f\n", k, a[1], a[4], b[1], b[1] / a[1]
    }
    printf "%.1f MB document; least of %d round(s); seconds and ratios\n", mbytes, rounds
    printf "  xmllint --stream best of 3  %6.2f s\n", l[1]
    printf "  ours, import over the bus   %6.2f s  %5.2fx xmllint\n", bus, bus / l[1]
    printf "  ours, whole process         %6.2f s  %5.2fx xmllint\n", whole, whole / l[1]
    printf "  peer, whole process         %6.2f s  %5.2fx xmllint   peer/ours %.2f (whole against whole)\n", pw, pw / l[1], pw / whole
    printf "peaks, MB (x the file): resident (RSS), and the summed PSS sampled\n"
    printf "  importer    %7.1f (%5.2fx)\n", imp / 1024, imp / 1024 / mbytes
    printf "  gis-session %7.1f (%5.2fx)\n", gis / 1024, gis / 1024 / mbytes
    printf "  both        %7.1f (%5.2fx)   PSS of both %7.1f (%5.2fx)\n", (imp + gis) / 1024, (imp + gis) / 1024 / mbytes, pss / 1024, pss / 1024 / mbytes
    printf "  peer        %7.1f (%5.2fx)   PSS         %7.1f (%5.2fx)   peer/importer %.2f, peer/both %.2f, by PSS %.2f\n", pk / 1024, pk / 1024 / mbytes, ppss / 1024, ppss / 1024 / mbytes, pk / imp, pk / (imp + gis), ppss / pss
    printf "  xmllint     %7.1f (%5.2fx)\n", l[2] / 1024, l[2] / 1024 / mbytes
}'
echo "load after: $(uptime)"
