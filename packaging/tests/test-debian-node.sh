#!/usr/bin/env bash
# Builds and tests the page as a fresh Debian 12 does it: with Debian's own
# nodejs (18.20) and npm, in a throw-away Debian 12 root (an overlay on the
# cached debootstrap of debian-root.sh), from a copy of this checkout's files.
# Machines that came with a newer Node hide a tool that needs one; this does not.
#   test-debian-node.sh [CACHE_DIR]
# Runs in private mount and process namespaces, as test-deb.sh does: however it
# ends, its mounts and processes go with it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)

fail() { echo "test-debian-node: FAILED: $*" >&2; exit 1; }
step() { echo "test-debian-node: $* ($(( $(date +%s) - started )) s)"; }

if [ "${1:-}" = --inside ]; then
  inside=1
  shift
fi
cache=${1:-/var/cache/kelo-office-installer}
started=${KELO_NODE_TEST_STARTED:-$(date +%s)}
export KELO_NODE_TEST_STARTED=$started

if [ -z "${inside:-}" ]; then
  [ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot, mounts)"
  tmp=$(mktemp -d /var/tmp/kelo-node-test.XXXXXX)
  trap 'rm -rf "$tmp"' EXIT
  # The checkout's own files (committed or not), without what a build made.
  (cd "$top" && git ls-files -z --cached --others --exclude-standard \
    | tar --null -T - --ignore-failed-read -cf "$tmp/tree.tar")
  "$here/debian-root.sh" "$cache"
  step "Debian 12 root ready in $cache/bookworm"
  unshare --mount --pid --fork --kill-child --propagation private -- "$0" --inside "$cache" "$tmp"
  exit 0
fi

# ---- inside the private namespaces ----------------------------------------
trap 'exit 1' INT TERM
tmp=${2:?}
base=$cache/bookworm
root=$tmp/root
mkdir -p "$cache/apt-archives/partial" "$cache/apt-lists/partial" "$cache/npm"

mount_root() {
  rm -rf "$tmp/upper" "$tmp/work"
  mkdir -p "$tmp/upper" "$tmp/work" "$root"
  mount -t overlay overlay -o "lowerdir=$1,upperdir=$tmp/upper,workdir=$tmp/work" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/tmp"
  mount --bind "$cache/apt-archives" "$root/var/cache/apt/archives"
  mount --bind "$cache/apt-lists" "$root/var/lib/apt/lists"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # Vitest's workers talk over loopback by the name localhost.
  printf '127.0.0.1 localhost\n::1 localhost\n' >"$root/etc/hosts"
}
apt_in_root() { flock "$cache/apt.lock" chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

# Debian's nodejs and npm, and the Chromium some unit tests draw in, a layer
# of their own kept in the cache for that list: made under an exclusive lock,
# used under a shared one.
packages="nodejs npm chromium fonts-noto-core"
layers=$cache/bookworm-node
layer=$layers/$(printf '%s' "$packages" | sha256sum | cut -c1-16)
exec 8>"$cache/node.lock"
flock -x 8
if [ ! -d "$layer" ]; then
  mount_root "$base"
  apt_in_root -qq update >/dev/null || fail "apt-get update in the root"
  # shellcheck disable=SC2086
  apt_in_root install -y --no-install-recommends $packages >"$tmp/apt-node.log" 2>&1 \
    || { tail -20 "$tmp/apt-node.log"; fail "installing $packages"; }
  umount -R "$root"
  rm -rf "$layers"
  mkdir -p "$layers"
  mv "$tmp/upper" "$layer.partial"
  mv "$layer.partial" "$layer"
  step "$packages from Debian installed into the cached layer $layer"
fi
flock -s 8
mount_root "$layer:$base"
# npm's download cache outlives the root, so later runs fetch nothing twice.
mkdir -p "$root/var/cache/kelo-npm"
mount --bind "$cache/npm" "$root/var/cache/kelo-npm"
mkdir -p "$root/tmp/kelo"
tar -xf "$tmp/tree.tar" -C "$root/tmp/kelo"

# The machine's own way to the registry: the extra certificates its Node trusts
# (a local proxy's, say) are trusted inside the root as well.
ca=()
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
  cp "$NODE_EXTRA_CA_CERTS" "$root/tmp/extra-ca.pem"
  ca=(NODE_EXTRA_CA_CERTS=/tmp/extra-ca.pem)
fi
in_ui() {
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "${ca[@]}" \
    npm_config_cache=/var/cache/kelo-npm npm_config_update_notifier=false \
    sh -c "cd /tmp/kelo/ui && $1"
}
version=$(chroot "$root" node --version)
case "$version" in
  v18.*) ;;
  *) fail "the root's node is $version, not Debian 12's 18" ;;
esac
step "node $version and npm $(in_ui 'npm --version') from Debian"
in_ui "npm ci --no-audit --no-fund" >"$tmp/npm-ci.log" 2>&1 || { tail -30 "$tmp/npm-ci.log"; fail "npm ci"; }
# npm warns of every package whose engines leave this Node out: none may.
! grep -q "EBADENGINE" "$tmp/npm-ci.log" || { grep -A3 EBADENGINE "$tmp/npm-ci.log"; fail "a package does not support $version"; }
step "npm ci"
in_ui "npm run build" >"$tmp/build.log" 2>&1 || { tail -30 "$tmp/build.log"; fail "npm run build"; }
step "the page builds (tsc, vite build)"
in_ui "npm run lint && npx vitest run --maxWorkers=4" >"$tmp/test.log" 2>&1 \
  || { tail -60 "$tmp/test.log"; fail "the page's lint and tests"; }
grep -E "Tests +[0-9]+ passed" "$tmp/test.log" || true
step "the page's lint and unit tests pass on node $version"
