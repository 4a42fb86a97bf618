# End to end: the built host with the built page and the stand-in engine, in its
# real WebKitGTK window on a virtual display, driven through Debian's
# WebKitWebDriver; each test in a sandbox of its own (e2e/lib/sandbox.mjs).
# Screenshots of each test's last screen land in e2e/test-output.
.PHONY: test-e2e
TEST_TARGETS += test-e2e

test-e2e: build
	cd e2e && KELO_BUILD_DIR=$(abspath $(BUILD_DIR)) xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
	  node --test --test-concurrency=1 tests/
