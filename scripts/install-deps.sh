#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/apt-packages.txt that are not
# installed yet, then the npm packages of the page (ui/) and of the end-to-end
# tests (e2e/) where node_modules is missing or older than the lock file.
# Safe to run again: it does nothing when all is there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")

wanted=$(grep -v -E '^\s*(#|$)' "$here/apt-packages.txt")
missing=()
for pkg in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

for dir in ui e2e; do
  [ -f "$top/$dir/package-lock.json" ] || continue
  stamp="$top/$dir/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$top/$dir/package-lock.json" -nt "$stamp" ]; then
    echo "install-deps: npm ci in $dir/"
    (cd "$top/$dir" && npm ci --no-audit --no-fund)
  fi
done
