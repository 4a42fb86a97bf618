# End to end: the built host with the built page and the stand-in engine, in its
# real WebKitGTK window on a virtual display, driven through Debian's
# WebKitWebDriver; each test in a sandbox of its own (e2e/lib/sandbox.mjs).
# Screenshots of each test's last screen land in e2e/test-output.
.PHONY: test-e2e
TEST_TARGETS += test-e2e

# One test file after another (Debian 12's Node 18 has no --test-concurrency).
test-e2e: build
	cd e2e && KELO_BUILD_DIR=$(abspath $(BUILD_DIR)) xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
	  sh -c 'for t in tests/*.test.mjs; do node --test "$$t" || exit 1; done'
