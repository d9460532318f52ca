#!/usr/bin/env bash
# Instructions of terravox's run on the user's path, counted by callgrind: repeatable on a busy
# machine where wall times are not. startup-bench starts gis-session with the demo, which starts
# terravox (through a wrapper under callgrind) until its tool window shows; the session then ends
# and terravox with it. Prints the whole run, the dynamic loader's start and the program's own run.
#   mainwindow/bench/startup-instructions.sh [BUILD]     (BUILD: build by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/terravox" <<WRAP
#!/bin/sh
exec valgrind --tool=callgrind --callgrind-out-file=$work/out.%p "$build/app/terravox" "\$@"
WRAP
chmod +x "$work/bin/terravox"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
. scripts/malloc-tunables.sh
export GLIBC_TUNABLES=$(terravox_malloc_tunables)
echo "load: $(uptime)"
"$build/mainwindow/bench/startup-bench" --runs 1 --anchor "$work/bin" >/dev/null
# The counted run is the last one started.
out=$(ls -t "$work"/out.* | head -1)
callgrind_annotate --inclusive=yes "$out" | awk '
    /PROGRAM TOTALS/ { total = $1 }
    /rtld.c:_dl_start / && loader == "" { loader = $1 }
    /TProgram::Run\(\) / && run == "" { run = $1 }
    END { printf "terravox instructions: whole run %s, loader at start %s, TProgram::Run %s\n", total, loader, run }'
echo "libraries mapped at its start: $(readelf -d "$build/app/terravox" | grep -c NEEDED) needed, $(ldd "$build/app/terravox" | wc -l) with theirs"
