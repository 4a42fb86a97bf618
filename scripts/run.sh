#!/usr/bin/env bash
# Opens the installer window. Without a display it explains how to get one.
set -euo pipefail
host=${1:-build/bin/KeloOffice}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
No display found (DISPLAY and WAYLAND_DISPLAY are unset), so the installer window cannot open.
Run it on a virtual display instead:
  xvfb-run -a -s "-screen 0 1280x800x24" $host
or start Xvfb yourself and point DISPLAY at it:
  Xvfb :99 -screen 0 1280x800x24 & DISPLAY=:99 $host
MSG
  exit 1
fi
exec "$host"
