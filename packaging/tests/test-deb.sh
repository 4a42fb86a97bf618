#!/usr/bin/env bash
# Tests the Debian package as a user meets it: lintian and the desktop
# validators, then `apt-get install ./….deb` into a throw-away Debian 12 root
# (an overlay on a cached debootstrap, see debian-root.sh), where the files,
# the silent mode, the menu entry's window and `apt-get remove` are checked.
#   test-deb.sh DEB [CACHE_DIR]
# Everything inside the root runs in private mount and process namespaces:
# when the test ends, however it ends, its mounts go and its processes
# (Xvfb, the installer, WebKit's helpers) are killed by the kernel.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=kelo-office-installer
id=com.kelo.office.installer
title="Kelo Office Apps Installer"

fail() { echo "test-deb: FAILED: $*" >&2; exit 1; }
step() { echo "test-deb: $* ($(( $(date +%s) - started )) s)"; }

if [ "${1:-}" = --inside ]; then
  inside=1
  shift
fi
deb=$(realpath "${1:?usage: test-deb.sh DEB [CACHE_DIR]}")
cache=${2:-/var/cache/kelo-office-installer}
# One clock for both halves of the test.
started=${KELO_DEB_TEST_STARTED:-$(date +%s)}
export KELO_DEB_TEST_STARTED=$started

if [ -z "${inside:-}" ]; then
  [ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot, mounts)"
  tmp=$(mktemp -d /var/tmp/kelo-deb-test.XXXXXX)
  trap 'rm -rf "$tmp"' EXIT

  # The package's own files, checked outside any root.
  dpkg-deb -x "$deb" "$tmp/extracted"
  desktop-file-validate "$tmp/extracted/usr/share/applications/$id.desktop" \
    || fail "desktop-file-validate"
  appstreamcli validate --no-net "$tmp/extracted/usr/share/metainfo/$id.metainfo.xml" >/dev/null \
    || fail "appstreamcli validate"
  # Errors fail the test; the warnings accepted are listed in docs/packaging.md.
  lintian --tag-display-limit 0 "$deb" >"$tmp/lintian.txt" 2>&1 || true
  sed 's/^/  lintian: /' "$tmp/lintian.txt"
  ! grep -q '^E:' "$tmp/lintian.txt" || fail "lintian reports errors"
  step "lintian, desktop-file-validate and appstreamcli pass"

  "$here/debian-root.sh" "$cache"
  step "Debian 12 root ready in $cache/bookworm"
  # --kill-child: should unshare itself be ended (Ctrl-C), the namespace goes too.
  unshare --mount --pid --fork --kill-child --propagation private -- "$0" --inside "$deb" "$cache" "$tmp"
  exit 0
fi

# ---- inside the private namespaces ----------------------------------------
# This shell is the namespace's first process, which ignores signals it has
# no handler for: give it one, so that an interrupt ends the test.
trap 'exit 1' INT TERM
tmp=${3:?}
base=$cache/bookworm
root=$tmp/root
mkdir -p "$cache/apt-archives/partial" "$cache/apt-lists/partial"
mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix

# The root: an overlay with a fresh upper folder on the given lower layers.
mount_root() {
  rm -rf "$tmp/upper" "$tmp/work"
  mkdir -p "$tmp/upper" "$tmp/work" "$root"
  mount -t overlay overlay -o "lowerdir=$1,upperdir=$tmp/upper,workdir=$tmp/work" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/tmp"
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  # Downloaded packages and package lists are kept between runs.
  mount --bind "$cache/apt-archives" "$root/var/cache/apt/archives"
  mount --bind "$cache/apt-lists" "$root/var/lib/apt/lists"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
# apt's cache folders are shared with other runs: one apt at a time.
apt_in_root() { flock "$cache/apt.lock" chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

# The package's dependencies, installed from its own Depends (apt-get
# satisfy), are a layer of their own kept in the cache for that Depends line:
# later runs only unpack the package itself. The root before the package is
# then compared with the root after its removal.
depends=$(dpkg-deb -f "$deb" Depends)
layers=$cache/bookworm-deps
layer=$layers/$(printf '%s' "$depends" | sha256sum | cut -c1-16)
# Made under an exclusive lock, used under a shared one: a run never throws
# away a layer another run stands on.
exec 8>"$cache/deps.lock"
flock -x 8
if [ ! -d "$layer" ]; then
  mount_root "$base"
  apt_in_root -qq update >/dev/null || fail "apt-get update in the root"
  apt_in_root satisfy -y --no-install-recommends "$depends" >"$tmp/apt-satisfy.log" 2>&1 \
    || { tail -20 "$tmp/apt-satisfy.log"; fail "installing the dependencies: $depends"; }
  umount -R "$root"
  rm -rf "$layers"
  mkdir -p "$layers"
  mv "$tmp/upper" "$layer.partial"
  mv "$layer.partial" "$layer"
  step "dependencies installed into the cached layer $layer"
fi
flock -s 8
mount_root "$layer:$base"
apt_in_root -qq update >/dev/null || fail "apt-get update in the root"
in_root useradd -m tester
cp "$deb" "$root/tmp/"
pkg=/tmp/$(basename "$deb")

# Every path of the root, minus what changes on its own (logs, caches, apt's
# and dpkg's bookkeeping files, the user's own data).
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run \
    -o -path ./var/log -o -path ./var/cache -o -path ./var/lib/apt -o -path ./home \
    -o -path ./root \) -prune -o -print | sort) >"$1"
}

snapshot "$tmp/before.txt"
step "root ready with the dependencies"

# As a user installs it. Recommends are left out: the program must work
# with what Depends pulls in.
apt_in_root install -y --no-install-recommends "$pkg" >"$tmp/apt-install.log" 2>&1 \
  || { cat "$tmp/apt-install.log"; fail "apt-get install ./$(basename "$deb")"; }
step "apt-get install ./$(basename "$deb")"

# Files and modes: everything root-owned, nothing writable by others, no
# set-id bits; the programs executable; the command a link to the host.
lib=/usr/lib/$name
expect_mode() {  # mode path
  local got
  got=$(stat -c '%a %U:%G' "$root$2") || fail "missing: $2"
  [ "$got" = "$1 root:root" ] || fail "$2: mode/owner $got, expected $1 root:root"
}
expect_mode 755 "$lib/KeloOffice"
expect_mode 755 "$lib/KeloOfficeInstaller"
expect_mode 644 "/usr/share/$name/catalog.json"
expect_mode 644 "/usr/share/$name/root.json"   # the root of trust the engine ships with
for app in scribo tabulo vistro pagino; do
  ls "$root/usr/share/$name/packages/$app-"*.tar.gz >/dev/null 2>&1 || fail "no package for $app"
done
expect_mode 644 "/usr/share/applications/$id.desktop"
expect_mode 644 "/usr/share/metainfo/$id.metainfo.xml"
for size in 16 24 32 48 64 128 256; do
  expect_mode 644 "/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
done
expect_mode 644 "/usr/share/doc/$name/copyright"
[ "$(readlink "$root/usr/bin/$name")" = "../lib/$name/KeloOffice" ] || fail "/usr/bin/$name is not a link to the host"
bad=$(in_root dpkg -L "$name" | while read -r path; do
  [ -L "$root$path" ] && continue
  stat -c '%a %U:%G %n' "$root$path"
done | awk '$2 != "root:root" || $1 !~ /^[0-7][0145][0145]$/')
[ -z "$bad" ] || fail "files with a wrong owner or mode: $bad"
in_root dpkg --verify "$name" || fail "dpkg --verify $name: installed files differ from the package"
step "files and modes"

# Silent mode through /usr/bin's link, as the user, with no network at all:
# the engine installs from the packages inside the package.
data=/home/tester/.local/share/$name
status=0
unshare --net -- chroot --userspec=tester:tester "$root" env -i PATH=/usr/bin:/bin HOME=/home/tester \
  "$name" --silent install --apps scribo >"$tmp/silent.log" 2>&1 || status=$?
[ "$status" = 0 ] || { cat "$tmp/silent.log"; fail "$name --silent install --apps scribo exited $status"; }
[ -x "$root$data/apps/Kelo Scribo/kelo-scribo" ] || fail "scribo is not in $data/apps/Kelo Scribo"
grep -q '"scribo"' "$root$data/state.json" || fail "scribo is not recorded in $data/state.json"
step "silent install of scribo into $data/apps"

# The menu entry's command opens the window with its title and WM_CLASS.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$id.desktop" | sed 's/ *%[fFuUdDnNickvm]//g')
wm_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$id.desktop")
exec 5< <(Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>&1 2>/dev/null)
read -r -t 20 display <&5 || fail "Xvfb did not start"
export DISPLAY=:$display
read -ra command <<<"$exec_line"
# Started directly, not through a function, so that $! is the program itself.
chroot --userspec=tester:tester "$root" env -i PATH=/usr/bin:/bin HOME=/home/tester USER=tester \
  LANG=C.UTF-8 DISPLAY="$DISPLAY" "${command[@]}" >"$tmp/window.log" 2>&1 &
host=$!
window=""
for _ in $(seq 1 120); do
  window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.25
done
[ -n "$window" ] || { cat "$tmp/window.log"; fail "no window titled \"$title\" from Exec=$exec_line"; }
geometry=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$geometry" = 1000x680 ] || fail "window is $geometry, expected 1000x680"
xprop -id "$window" WM_CLASS | grep -q "\"$wm_class\"" \
  || fail "WM_CLASS $(xprop -id "$window" WM_CLASS) does not hold StartupWMClass=$wm_class"
kill "$host" 2>/dev/null || true
wait "$host" 2>/dev/null || true
step "Exec=$exec_line opens \"$title\" (1000x680, WM_CLASS $wm_class)"

# Removal leaves nothing of the package: the root is as before the install
# (the user's data folder is the user's and stays).
apt_in_root remove -y "$name" >"$tmp/apt-remove.log" 2>&1 \
  || { cat "$tmp/apt-remove.log"; fail "apt-get remove $name"; }
snapshot "$tmp/after.txt"
left=$(diff "$tmp/before.txt" "$tmp/after.txt" || true)
[ -z "$left" ] || fail "apt-get remove left changes behind:
$left"
status=$(in_root dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "dpkg still lists $name as $status"
step "apt-get remove leaves nothing behind"
# Downloads that can no longer be had from the mirror leave the cache.
apt_in_root -qq autoclean >/dev/null || true
echo "test-deb: all checks passed in $(( $(date +%s) - started )) s"
