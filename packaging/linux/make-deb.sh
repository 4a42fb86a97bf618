#!/usr/bin/env bash
# Builds the Debian package with Debian's own tools (dpkg-shlibdeps,
# dpkg-gencontrol, dpkg-deb) from the normal build in BUILD_DIR (configured by
# make build, with Debian's hardening flags): the engine finds its packages
# from where it runs, in the build tree as where the package puts them.
#   make-deb.sh BUILD_DIR OUT_DIR [VERSION]
# The staged tree and the control files go to BUILD_DIR/deb.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:?usage: make-deb.sh BUILD_DIR OUT_DIR}
out=${2:?usage: make-deb.sh BUILD_DIR OUT_DIR}
name=kelo-office-installer
id=com.kelo.office.installer
version=$(dpkg-parsechangelog -l "$here/changelog" -SVersion)
umask 022

# The program's own version (VERSION, from identity.hpp) must be the one the
# changelog and the AppStream release name.
if [ -n "${3:-}" ]; then
  [ "$version" = "$3" ] || { echo "make-deb: packaging/linux/changelog is at $version, the program at $3" >&2; exit 1; }
  grep -q "<release version=\"$3\"" "$here/$id.metainfo.xml" \
    || { echo "make-deb: $id.metainfo.xml has no release $3" >&2; exit 1; }
fi

[ -f "$build/CMakeCache.txt" ] || { echo "make-deb: $build is not configured: run make build" >&2; exit 1; }
cmake --build "$build" --target KeloOffice KeloOfficeInstallerShipped

# Debian's usual layout, which dpkg-shlibdeps expects: debian/<package>/…
work=$(cd "$build" && pwd)/deb
root=$work/debian/$name
rm -rf "$work"
mkdir -p "$root/DEBIAN" "$out"

# The programs and the engine's packages, as the CMake project installs them.
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
# Stripped as dh_strip does it: symbols, the .comment and .note sections.
strip --remove-section=.comment --remove-section=.note "$root/usr/lib/$name/KeloOffice" \
  "$root/usr/lib/$name/KeloOfficeInstaller"
# The host finds the engine beside its own resolved path (/proc/self/exe),
# so the command can be a link into the private folder.
install -d "$root/usr/bin"
ln -s ../lib/$name/KeloOffice "$root/usr/bin/$name"

# Desktop integration: menu entry, AppStream data, the icon at each size it is
# drawn at (icon.ico's PNG images) and icon.png as the 256 px one.
install -D -m644 "$here/$id.desktop" "$root/usr/share/applications/$id.desktop"
install -D -m644 "$here/$id.metainfo.xml" "$root/usr/share/metainfo/$id.metainfo.xml"
for size in $("$here/ico-pngs.py" "$top/host/icons/icon.ico" "$work/icons"); do
  [ "$size" = 256 ] && continue
  install -D -m644 "$work/icons/$size.png" "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
done
install -D -m644 "$top/host/icons/icon.png" "$root/usr/share/icons/hicolor/256x256/apps/$id.png"

install -D -m644 "$here/copyright" "$root/usr/share/doc/$name/copyright"
gzip -9n <"$here/changelog" >"$work/changelog.gz"
install -D -m644 "$work/changelog.gz" "$root/usr/share/doc/$name/changelog.gz"
gzip -9n <"$here/$name.1" >"$work/$name.1.gz"
install -D -m644 "$work/$name.1.gz" "$root/usr/share/man/man1/$name.1.gz"

# Depends from the libraries the two programs link; the control file from
# the template, with Installed-Size counted from the tree.
cp "$here/control" "$work/debian/control"
cp "$here/changelog" "$work/debian/changelog"
(
  cd "$work"
  dpkg-shlibdeps -Tdebian/substvars "debian/$name/usr/lib/$name/KeloOffice" \
    "debian/$name/usr/lib/$name/KeloOfficeInstaller"
  dpkg-gencontrol "-Pdebian/$name" -Tdebian/substvars -fdebian/files
)

# The checksums `dpkg --verify` compares the installed files with.
(cd "$root" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z |
  xargs -0 md5sum >DEBIAN/md5sums)
chmod 644 "$root/DEBIAN/md5sums"

deb="$out/${name}_${version}_amd64.deb"
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$here/changelog" -STimestamp) \
  dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "make-deb: $deb ($(du -k "$deb" | cut -f1) KiB)"
