#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/apt-packages.txt that are not
# installed yet, then the page's npm packages when ui/node_modules is missing or
# older than the lock file. Safe to run again: it does nothing when all is there.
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

if [ -f "$top/ui/package-lock.json" ]; then
  stamp="$top/ui/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$top/ui/package-lock.json" -nt "$stamp" ]; then
    echo "install-deps: npm ci in ui/"
    (cd "$top/ui" && npm ci --no-audit --no-fund)
  fi
fi
