#!/bin/sh
# The main window on screens that cannot hold it, under Wine, in a prefix of
# its own (build-windows/wine-fit): each case sets the DPI and runs the checker
# on a virtual desktop of the case's size, which becomes the whole screen and
# work area for that prefix's session. A prefix of its own, ended between
# cases, because both the DPI and the desktop's size are read once per session
# and would change the screen under every other test.
#   window-fit.sh BIN_DIR DOUBLE_DIR WORK_DIR
set -eu
bin=$1 double=$2 work=$3
export WINEPREFIX="$work/wine-fit" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
stop() { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }
trap stop EXIT
mkdir -p "$work"
[ -d "$WINEPREFIX/drive_c" ] || wine wineboot </dev/null >/dev/null 2>&1
install="$work/window-fit"
rm -rf "$install"
mkdir -p "$install"
cp "$bin/KeloOffice.exe" "$bin/KeloOfficeInstaller.exe" "$bin/window_fit_check.exe" "$install/"
cp "$double/WebView2Loader.dll" "$install/"
win() { winepath -w "$1"; }

failed=0
# DPI, desktop, expected client width, then the height that is expected:
# the client's where the window fits, the outer one where it fills the work
# area. 1000 x 680 logical pixels are 1500 x 1020 at 144 DPI and 1750 x 1190
# at 168 DPI.
while read -r dpi size width kind height; do
  stop
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  result="$install/result-$dpi-$size.txt"
  rm -f "$result" "$install/journal.json"
  wine C:\\windows\\system32\\explorer.exe "/desktop=kelofit$dpi$size,$size" \
    "$(win "$install/window_fit_check.exe")" "$(win "$install/KeloOffice.exe")" \
    "$(win "$install/journal.json")" "$(win "$result")" "$dpi" "$width" "$kind" "$height" \
    </dev/null >/dev/null 2>&1 &
  for _ in $(seq 1 1200); do [ -s "$result" ] && break; sleep 0.1; done
  wait || true
  if [ "$(head -n 1 "$result" 2>/dev/null)" = "ok" ]; then
    echo "ok: $dpi DPI on $size: $(tail -n 1 "$result")"
  else
    echo "FAILED: $dpi DPI on $size:"; cat "$result" 2>/dev/null || echo "(no result)"
    failed=1
  fi
done <<CASES
144 1920x1008 1500 outer 1008
168 1920x1008 1750 outer 1008
96 1024x600 1000 outer 600
96 1600x1000 1000 client 680
144 1920x1200 1500 client 1020
CASES
exit $failed
