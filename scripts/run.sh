#!/usr/bin/env bash
# Sets up, builds and runs the program: the GIS session with the demo workspace, whose companion
# program starts terravox. Extra arguments are more files for the session to open.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Only what runs: the session, the program and the companions the session loads (the tests and
# benches are built by scripts/test.sh).
scripts/build.sh gis-session terravox Taskvane vexal
# "Run Application" finds terravox on PATH.
export PATH="$PWD/build/app:$PATH"
run=(build/platform/gis/session/gis-session demo/demo.wor "$@")
# malloc takes huge pages where the kernel gives them only on request and keeps more freed blocks
# at hand (core/MallocTunables.h): the session, and the program it starts, with glibc's tunables;
# a setting of the user's own is kept.
. scripts/malloc-tunables.sh
run=(env "GLIBC_TUNABLES=$(terravox_malloc_tunables)" "${run[@]}")
# Both programs meet on the session bus; without one, they get a private one.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  run=(dbus-run-session -- "${run[@]}")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  run=(xvfb-run -a "${run[@]}")
fi
exec "${run[@]}"
