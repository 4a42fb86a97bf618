#!/usr/bin/env bash
# Builds the Windows release folder as a zip: KeloOffice.exe, every DLL of the
# build folder it needs at run time, the administrators' README and a SHA-256
# list of the files.
#   make-zip.sh BIN_DIR VERSION OUT_DIR
# The DLLs taken are those KeloOffice.exe imports (and what they import in
# turn) that lie in BIN_DIR, plus WebView2Loader.dll when it is there (a
# window backend may load it at run time instead of importing it). The test
# programs and stand-ins of the build folder are never taken.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: make-zip.sh BIN_DIR VERSION OUT_DIR}
version=${2:?usage: make-zip.sh BIN_DIR VERSION OUT_DIR}
out=${3:?usage: make-zip.sh BIN_DIR VERSION OUT_DIR}
objdump=x86_64-w64-mingw32-objdump
folder=KeloOffice-$version-win64
[ -f "$bin/KeloOffice.exe" ] || { echo "make-zip: $bin/KeloOffice.exe is missing" >&2; exit 1; }

# The DLL names a program imports, lower-cased.
imports() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'; }
# The file in BIN_DIR with that name, whatever its letter case.
in_bin() { find "$bin" -maxdepth 1 -type f -iname "$1" -print -quit; }

declare -A taken=()
queue=("$bin/KeloOffice.exe")
if dll=$(in_bin WebView2Loader.dll) && [ -n "$dll" ]; then queue+=("$dll"); fi
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  [ -n "${taken[$file]:-}" ] && continue
  taken[$file]=1
  for name in $(imports "$file"); do
    dll=$(in_bin "$name")
    [ -n "$dll" ] && queue+=("$dll")
  done
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$folder"
for file in "${!taken[@]}"; do cp "$file" "$stage/$folder/"; done
# Text files with Windows line ends, for Notepad and PowerShell alike.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$here/README.txt" >"$stage/$folder/README.txt"
# Written outside the folder first: in a pipeline the list file could exist
# before the glob is expanded, and list itself.
(cd "$stage/$folder" && sha256sum -- * | sed 's/$/\r/' >"$stage/SHA256SUMS.txt")
mv "$stage/SHA256SUMS.txt" "$stage/$folder/SHA256SUMS.txt"

# Same input, same bytes: fixed times, no extra fields, a sorted list.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 0)}
find "$stage/$folder" -exec touch -h -d "@$epoch" {} +
mkdir -p "$out"
zip_file=$(cd "$out" && pwd)/$folder.zip
rm -f "$zip_file"
(cd "$stage" && { echo "$folder/"; find "$folder" -type f | LC_ALL=C sort; } | TZ=UTC zip -X -q "$zip_file" -@)
echo "make-zip: $zip_file ($(cd "$stage/$folder" && ls | tr '\n' ' '))"
