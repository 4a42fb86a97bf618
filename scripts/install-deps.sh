#!/usr/bin/env bash
# Installs what is missing of what building and running need (`run`: the
# Debian packages in scripts/apt-packages-run.txt and the page's npm packages)
# or of what the tests need as well (`test`: apt-packages-test.txt too, and
# the end-to-end tests' npm packages). npm packages are installed where
# node_modules is missing or older than the lock file.
# Safe to run again: it does nothing when all is there.
#   install-deps.sh [run|test]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
set_name=${1:-test}
case "$set_name" in
  run) lists=("$here/apt-packages-run.txt"); npm_dirs=(ui) ;;
  test) lists=("$here/apt-packages-run.txt" "$here/apt-packages-test.txt"); npm_dirs=(ui e2e) ;;
  *) echo "usage: install-deps.sh [run|test]" >&2; exit 2 ;;
esac

wanted=$(grep -h -v -E '^\s*(#|$)' "${lists[@]}")
missing=()
for pkg in $wanted; do
  # A Node.js from elsewhere (NodeSource's, say) brings its own npm and
  # conflicts with Debian's: an npm that is there already will do.
  if [ "$pkg" = npm ] && command -v npm >/dev/null; then continue; fi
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

for dir in "${npm_dirs[@]}"; do
  [ -f "$top/$dir/package-lock.json" ] || continue
  stamp="$top/$dir/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$top/$dir/package-lock.json" -nt "$stamp" ]; then
    echo "install-deps: npm ci in $dir/"
    (cd "$top/$dir" && npm ci --no-audit --no-fund)
  fi
done
