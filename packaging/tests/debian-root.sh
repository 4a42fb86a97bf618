#!/usr/bin/env bash
# Makes (once) and reuses a minimal Debian 12 root for the package tests.
#   debian-root.sh CACHE_DIR
# The root is CACHE_DIR/bookworm, made by debootstrap from the Debian mirror
# this machine uses; a finished root carries .complete, so an interrupted run
# is thrown away and made again. Runs at once wait for each other (flock).
set -euo pipefail
cache=${1:?usage: debian-root.sh CACHE_DIR}
mirror=${KELO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
root="$cache/bookworm"
if [ -f "$root/.complete" ]; then
  exit 0
fi
rm -rf "$root" "$root.partial"
echo "debian-root: making a Debian 12 root in $root (first run only)"
start=$(date +%s)
debootstrap --variant=minbase bookworm "$root.partial" "$mirror" >"$cache/debootstrap.log" 2>&1 || {
  tail -20 "$cache/debootstrap.log" >&2
  echo "debian-root: debootstrap failed (log: $cache/debootstrap.log)" >&2
  exit 1
}
# Security updates as on an installed system, so the package's dependencies
# resolve to the versions this machine builds against.
cat >"$root.partial/etc/apt/sources.list" <<LIST
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
LIST
rm -rf "$root.partial/var/cache/apt/archives/"*.deb
touch "$root.partial/.complete"
mv "$root.partial" "$root"
echo "debian-root: made in $(( $(date +%s) - start )) s"
