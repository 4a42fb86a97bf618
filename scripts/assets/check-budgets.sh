#!/bin/sh
# Prints the page assets' sizes against their budgets (1 KB = 1024 bytes) and
# fails when one is over: all font files together 200 KB, the welcome picture
# 400 KB, the style sheet 22 KB before compression as built (ui/dist) and 29 KB
# as written (its comments and layout do not ship; the forced-colours and
# more-contrast rules, the offline line and the card failures took it past the
# earlier 20 and 26 KB, and Vite 6's CSS minifier, which Debian's Node 18 needs,
# packs it about 350 bytes larger than Vite 8's did), and, when ui/dist is built, the first-load
# JavaScript 63 KB gzip -9 (first-load.mjs, which also checks that every script
# is a file of the page reached by a relative address).
set -eu
cd "$(dirname "$0")/../.."

status=0
check() { # name bytes budget-in-KB
  budget=$(($3 * 1024))
  verdict=ok
  if [ "$2" -gt "$budget" ]; then verdict=OVER; status=1; fi
  printf '%-28s %8d bytes  budget %8d  %s\n' "$1" "$2" "$budget" "$verdict"
}
size() { wc -c <"$1" | tr -d ' '; }

fonts=0
for f in ui/theme/fonts/*.ttf ui/theme/fonts/*.woff2; do fonts=$((fonts + $(size "$f"))); done
check "font files" "$fonts" 200
check "welcome picture" "$(size ui/assets/welcome.png)" 400
check "style sheet (source)" "$(size ui/theme/theme.css)" 29
for css in ui/dist/assets/*.css; do
  [ -f "$css" ] && check "style sheet (built)" "$(size "$css")" 22
done
if [ -f ui/dist/index.html ]; then
  node scripts/assets/first-load.mjs ui/dist || status=1
fi
exit $status
