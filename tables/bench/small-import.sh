#!/usr/bin/env bash
# A small document's import as a whole process (start, import, commit, exit) beside
# `xmllint --stream` on the same file, both timed by hyperfine; with strace at hand, the calls
# that put the tables on disk (syncs, renames) of one import are counted too.
#   tables/bench/small-import.sh [--kb KB] [--runs N] BENCH...
# BENCH is a cadastre-import-bench (several: two builds side by side, in one hyperfine run).
# The document is a cadastral plan of a territory of about KB kilobytes (500 by default) laid out as
# the import tests' KPT 10 fixture is: one block whose parcels lie edge to edge, so that neighbours
# share boundary points (same number, same ordinates), point numbers recurring every thousand, a
# zone and the block's own outline. The import tests' own KVZU extract is timed the same way.
set -euo pipefail
kb=500 runs=20
while [ $# -gt 0 ]; do
    case $1 in
    --kb) kb=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) break ;;
    esac
done
benches=()
for b in "${@:?cadastre-import-bench}"; do benches+=("$(realpath "$b")"); done
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

doc=$work/kpt-small.xml
awk -v bytes=$((kb * 1024)) '
function node(I, J) { return (J * (cols * steps + 1) + I) % 1000 + 1 }
BEGIN {
    cols = 20; steps = 4; side = 24.0; step = side / steps
    printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KPT xmlns=\"urn://x-artefacts-rosreestr-ru/outgoing/kpt/10.0.1\">\n"
    printf "  <CadastralBlocks>\n    <CadastralBlock CadastralNumber=\"77:01:0001001\">\n"
    printf "      <Area><Total>52000.5</Total><Unit>055</Unit></Area>\n      <Parcels>\n"
    size = 400
    for (n = 0; size < bytes - 1200; ++n) {
        i = n % cols; j = int(n / cols)
        s = sprintf("        <Parcel CadastralNumber=\"77:01:0001001:%d\" State=\"06\" DateCreated=\"2008-04-21\">\n", n + 1)
        s = s "          <Areas><Area><AreaCode>009</AreaCode><Area>576</Area><Innccuracy>8</Innccuracy></Area></Areas>\n"
        s = s sprintf("          <Location><inBounds>1</inBounds><Address><OKATO>45286590000</OKATO><KLADR>77000000000</KLADR><Region>77</Region><Street Name=\"Садовая\" Type=\"ул\"/><Level1 Type=\"д\" Value=\"%d\"/><Note>г. Москва, ул. Садовая, д. %d</Note></Address></Location>\n", n + 1, n + 1)
        s = s "          <Category>003002000000</Category>\n"
        s = s "          <Utilization Utilization=\"141001000000\" ByDoc=\"для индивидуального жилищного строительства\"/>\n"
        s = s "          <Name>01</Name>\n          <EntitySpatial EntSys=\"ID1\">\n            <SpatialElement>\n"
        # The perimeter anticlockwise from the south-west corner, and that corner again.
        I0 = i * steps; J0 = j * steps; k = 0
        for (t = 0; t < steps; ++t) { RI[k] = I0 + t; RJ[k++] = J0 }
        for (t = 0; t < steps; ++t) { RI[k] = I0 + steps; RJ[k++] = J0 + t }
        for (t = 0; t < steps; ++t) { RI[k] = I0 + steps - t; RJ[k++] = J0 + steps }
        for (t = 0; t < steps; ++t) { RI[k] = I0; RJ[k++] = J0 + steps - t }
        RI[k] = RI[0]; RJ[k++] = RJ[0]
        for (t = 0; t < k; ++t) {
            su = t + 1 < k ? t + 1 : 1
            s = s sprintf("              <SpelementUnit TypeUnit=\"Точка\" SuNmb=\"%d\"><Ordinate X=\"%.2f\" Y=\"%.2f\" OrdNmb=\"%d\" NumGeopoint=\"%d\" DeltaGeopoint=\"0.1\"/></SpelementUnit>\n", su, 400000 + RJ[t] * step, 1300000 + RI[t] * step, su, node(RI[t], RJ[t]))
        }
        s = s "            </SpatialElement>\n          </EntitySpatial>\n        </Parcel>\n"
        printf "%s", s
        size += length(s)
    }
    rows = int((n + cols - 1) / cols)
    printf "      </Parcels>\n      <Zones>\n        <Zone><AccountNumber>77.01.2.35</AccountNumber><Description>Охранная зона \"Кабель\"</Description><SpecialZone/>\n"
    printf "          <EntitySpatial EntSys=\"ID1\"><SpatialElement>\n"
    for (t = 0; t < 5; ++t)
        printf "            <SpelementUnit TypeUnit=\"Точка\" SuNmb=\"%d\"><Ordinate X=\"%.2f\" Y=\"%.2f\" OrdNmb=\"%d\"/></SpelementUnit>\n", t % 4 + 1, 400000 + (t == 1 || t == 2) * 12, 1300000 + (t == 2 || t == 3) * side * cols, t % 4 + 1
    printf "          </SpatialElement></EntitySpatial>\n        </Zone>\n      </Zones>\n"
    printf "      <SpatialData><EntitySpatial EntSys=\"ID1\"><SpatialElement>\n"
    for (t = 0; t < 5; ++t)
        printf "        <SpelementUnit TypeUnit=\"Точка\" SuNmb=\"%d\"><Ordinate X=\"%.2f\" Y=\"%.2f\" OrdNmb=\"%d\"/></SpelementUnit>\n", t % 4 + 1, 400000 + (t == 1 || t == 2) * side * rows, 1300000 + (t == 2 || t == 3) * side * cols, t % 4 + 1
    printf "      </SpatialElement></EntitySpatial></SpatialData>\n    </CadastralBlock>\n  </CadastralBlocks>\n"
    printf "  <CertificationDoc><Organization>Управление Росреестра</Organization><Date>2015-03-12T10:00:00+03:00</Date><Number>77/501/15-12345</Number><Appointment>Инженер</Appointment><FIO>Иванов И. И.</FIO></CertificationDoc>\n"
    printf "  <CoordSystems><CoordSystem Name=\"МСК-77\" CsId=\"ID1\"/></CoordSystems>\n</KPT>\n"
}' >"$doc"
xmllint --noout "$doc"
echo "$doc: $(stat -c %s "$doc") bytes, $(grep -c '<Parcel ' "$doc") parcels"

# Each run imports into a folder of its own that hyperfine empties first, so every run is a fresh
# import with the layer tables made anew.
for file in "$doc" tests/tables_import/fixtures/kvzu04.xml; do
    commands=("xmllint --noout --stream $file")
    for b in "${benches[@]}"; do commands+=("$b --whole --into $work/layers $file"); done
    hyperfine --warmup 2 --runs "$runs" -N --style none --export-json "$work/times.json" \
        --prepare "rm -rf $work/layers" "${commands[@]}" >/dev/null
    # Median and least of each, and their ratios to xmllint's.
    echo "$(basename "$file") ($(stat -c %s "$file") bytes): median ms (least ms), ratio to xmllint --stream"
    awk 'BEGIN { n = 0 }
         /"command"/ { split($0, q, "\""); name[n] = q[4] }
         /"median"/ { gsub(/,/, ""); median[n] = $2 }
         /"min"/ { gsub(/,/, ""); least[n] = $2; ++n }
         END { for (k = 0; k < n; ++k)
                   printf "  %8.1f (%7.1f)  %5.1fx (%5.1fx)  %s\n", median[k] * 1000, least[k] * 1000,
                          median[k] / median[0], least[k] / least[0], name[k] }' "$work/times.json"
done
if command -v strace >/dev/null; then
    echo "calls of one import of $(basename "$doc"): fsync fdatasync sync_file_range rename"
    for b in "${benches[@]}"; do
        rm -rf "$work/layers"
        strace -f -c -o "$work/calls" "$b" --whole --into "$work/layers" "$doc" >/dev/null
        awk '{ n[$NF] = $4 } END { printf "  %5d %5d %5d %5d  %s\n", n["fsync"], n["fdatasync"], n["sync_file_range"], n["rename"], bench }' \
            bench="$b" "$work/calls"
    done
fi
