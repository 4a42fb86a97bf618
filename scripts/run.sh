#!/usr/bin/env bash
# Opens the installer window on the stand-in engine built beside it. Without a
# display it explains how to get one.
#   OFFER_UPDATES=1   the engine offers the next version of every app, so
#                     installed apps can be updated (make run OFFER_UPDATES=1)
# The engine keeps its state, downloads and logs in $KELO_ENGINE_HOME
# (default ~/.local/share/kelo-office-installer) and installs into its apps/
# folder unless another location is chosen; KELO_ENGINE_RATE paces downloads.
set -euo pipefail
host=${1:-build/bin/KeloOffice}
bin=$(dirname "$host")
engine="$bin/KeloOfficeInstaller"
built_catalog="$bin/../share/kelo-office-installer/catalog.json"

if [ ! -x "$host" ] || [ ! -x "$engine" ] || [ ! -f "$built_catalog" ]; then
  echo "The installer is not built yet ($host, $engine, $built_catalog): run 'make run'." >&2
  exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
No display found (DISPLAY and WAYLAND_DISPLAY are unset), so the installer window cannot open.
Run it on a virtual display instead (Debian's xvfb and xauth, which make test installs):
  xvfb-run -a -s "-screen 0 1280x800x24" make run
or start Xvfb yourself and point DISPLAY at it:
  Xvfb :99 -screen 0 1280x800x24 & DISPLAY=:99 make run
MSG
  exit 1
fi

if [ "${OFFER_UPDATES:-}" = 1 ]; then
  export KELO_ENGINE_CATALOG="$bin/../share/kelo-office-installer/catalog-updates.json"
  node "$(dirname "$0")/newer-catalog.mjs" "$built_catalog" "$KELO_ENGINE_CATALOG"
  echo "run: the engine offers the next version of every app ($KELO_ENGINE_CATALOG)"
fi
echo "run: engine data in ${KELO_ENGINE_HOME:-$HOME/.local/share/kelo-office-installer}"
exec "$host"
