#!/usr/bin/env bash
# Tests the Windows release zip:
#   test-zip.sh ZIP BIN_DIR      (WINEPREFIX and the rest from the environment)
# - the zip holds one folder with KeloOffice.exe, README.txt, SHA256SUMS.txt
#   and the DLLs of BIN_DIR that KeloOffice.exe imports; no test program or
#   stand-in; every file's SHA-256 is listed and right;
# - the choice of DLLs, on a build folder of small programs made here:
#   imports followed from DLL to DLL, WebView2Loader.dll taken when present,
#   everything else left out;
# - the unpacked KeloOffice.exe runs under Wine from its folder alone: in
#   silent mode without an engine it ends with 3 and its message.
# Wine's processes of the prefix are ended at the end, however it ends.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zip=$(realpath "${1:?usage: test-zip.sh ZIP BIN_DIR}")
bin=$(realpath "${2:?usage: test-zip.sh ZIP BIN_DIR}")
make_zip=$here/../windows/make-zip.sh
fail() { echo "test-zip: FAILED: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; rm -rf "$tmp"' EXIT
folder=$(basename "$zip" .zip)

# -- the zip itself
unzip -q "$zip" -d "$tmp/unpacked"
[ "$(ls "$tmp/unpacked")" = "$folder" ] || fail "the zip does not hold exactly the folder $folder"
dir=$tmp/unpacked/$folder
for file in KeloOffice.exe README.txt SHA256SUMS.txt; do
  [ -f "$dir/$file" ] || fail "$file is missing"
done
extra=$(cd "$dir" && ls | grep -v -x -e KeloOffice.exe -e README.txt -e SHA256SUMS.txt -e '.*\.dll' || true)
[ -z "$extra" ] || fail "files that are no part of the release: $extra"
for dll in $(x86_64-w64-mingw32-objdump -p "$bin/KeloOffice.exe" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
  if [ -n "$(find "$bin" -maxdepth 1 -iname "$dll")" ]; then
    [ -n "$(find "$dir" -maxdepth 1 -iname "$dll")" ] || fail "$dll is imported and built but missing"
  fi
done
listed=$(cd "$dir" && tr -d '\r' <SHA256SUMS.txt | awk '{print $2}' | sort | tr '\n' ' ')
present=$(cd "$dir" && ls | grep -v -x SHA256SUMS.txt | sort | tr '\n' ' ')
[ "$listed" = "$present" ] || fail "SHA256SUMS.txt lists '$listed', the folder holds '$present'"
(cd "$dir" && tr -d '\r' <SHA256SUMS.txt | sha256sum --quiet -c -) || fail "a checksum does not match"
grep -q -- "--silent" "$dir/README.txt" && grep -q "KeloOfficeInstaller.exe" "$dir/README.txt" \
  || fail "README.txt lacks the silent switches or the engine's place"
echo "test-zip: $(basename "$zip"): $(cd "$dir" && ls | tr '\n' ' ')"

# -- which DLLs are taken, on a build folder made for it
fake=$tmp/fake-bin
mkdir -p "$fake"
cc=x86_64-w64-mingw32-gcc-posix
echo 'int deep(void) { return 2; }' >"$tmp/deep.c"
echo 'int deep(void); int helper(void) { return deep(); }' >"$tmp/helper.c"
echo 'int helper(void); int main(void) { return helper(); }' >"$tmp/main.c"
echo 'int unused(void) { return 0; }' >"$tmp/unused.c"
$cc -shared -o "$fake/Deep.dll" "$tmp/deep.c"
$cc -shared -o "$fake/helper.dll" "$tmp/helper.c" "$fake/Deep.dll"
$cc -o "$fake/KeloOffice.exe" "$tmp/main.c" "$fake/helper.dll"
$cc -shared -o "$fake/WebView2Loader.dll" "$tmp/unused.c"
$cc -shared -o "$fake/unrelated.dll" "$tmp/unused.c"
$cc -o "$fake/KeloOfficeInstaller.exe" "$tmp/main.c" "$fake/helper.dll"
cp "$fake/KeloOfficeInstaller.exe" "$fake/explorer.exe"
"$make_zip" "$fake" 9.9.9 "$tmp/fake-dist" >/dev/null
got=$(unzip -Z1 "$tmp/fake-dist/KeloOffice-9.9.9-win64.zip" | sort | tr '\n' ' ')
want="KeloOffice-9.9.9-win64/ KeloOffice-9.9.9-win64/Deep.dll KeloOffice-9.9.9-win64/KeloOffice.exe KeloOffice-9.9.9-win64/README.txt KeloOffice-9.9.9-win64/SHA256SUMS.txt KeloOffice-9.9.9-win64/WebView2Loader.dll KeloOffice-9.9.9-win64/helper.dll "
[ "$got" = "$want" ] || fail "DLL choice: got '$got', expected '$want'"
rm "$fake/WebView2Loader.dll"
"$make_zip" "$fake" 9.9.9 "$tmp/fake-dist" >/dev/null
unzip -Z1 "$tmp/fake-dist/KeloOffice-9.9.9-win64.zip" | grep -q WebView2Loader \
  && fail "WebView2Loader.dll taken although the build has none"
echo "test-zip: imported DLLs followed, WebView2Loader.dll taken when present, the rest left out"

# -- the unpacked program runs from its folder alone
status=0
wine "$dir/KeloOffice.exe" /S install --apps scribo >"$tmp/out.txt" 2>"$tmp/err.txt" </dev/null || status=$?
[ "$status" = 3 ] || fail "KeloOffice.exe /S without an engine ended with $status, expected 3 ($(cat "$tmp/err.txt"))"
grep -q "installer engine not found next to the installer executable" "$tmp/err.txt" \
  || fail "no 'engine not found' message: $(cat "$tmp/err.txt")"
echo "test-zip: the unpacked KeloOffice.exe runs under Wine (silent mode without engine: 3)"
