# The Windows build of the host, cross-compiled with mingw-w64 (docs/windows.md),
# and its tests under Wine in a prefix of the build folder's own, on an Xvfb
# screen of 1600 x 1000 (the window tests check the centring on it).
#   make windows        build-windows/bin/KeloOffice.exe and WebView2Loader.dll
#   make test-windows   build everything and run the tests under Wine

WIN_DIR ?= build-windows
WIN_CONFIGURE = cmake -S host/src/windows -B $(WIN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-mingw-w64.cmake
WIN_ENV = WINEPREFIX=$(CURDIR)/$(WIN_DIR)/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
WIN_TOOLS = x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineserver xvfb-run node chromium
WIN_SCREEN = -screen 0 1600x1000x24

.PHONY: windows test-windows
TEST_TARGETS += test-windows

# The page is built first so that the program holds it (the placeholder otherwise).
windows: ui
	$(WIN_CONFIGURE)
	cmake --build $(WIN_DIR) --target KeloOffice

# deps installs the toolchain. A suite that cannot run has not passed: a
# missing tool fails the target (and so `make test`), it is never a skip.
# Whatever happens, the prefix's Wine processes are ended at the end.
test-windows: deps
	@for tool in $(WIN_TOOLS); do command -v $$tool >/dev/null || { \
	  echo "test-windows: FAILED: $$tool is missing, the Windows tests cannot run" \
	    "(packages in scripts/apt-packages-test.txt)" >&2; \
	  exit 1; }; done; \
	set -e; \
	$(WIN_CONFIGURE); \
	cmake --build $(WIN_DIR); \
	env $(WIN_ENV) xvfb-run -a -s "$(WIN_SCREEN)" sh -c ' \
	  trap "host/tests/windows/wine-prefix.sh down" EXIT; \
	  host/tests/windows/wine-prefix.sh up $(WIN_DIR)/bin/explorer.exe && \
	  ctest --test-dir $(WIN_DIR) --output-on-failure -j2'

