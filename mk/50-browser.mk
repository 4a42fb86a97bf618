# The built page in Debian's Chromium (playwright-core): the user's main paths on
# the simulated engine and on a scripted host bridge, with axe-core on every
# screen and dialog; screenshots land in ui/test-output/browser.
#   make demo   serve the built page with the simulated engine until interrupted
.PHONY: test-browser demo
TEST_TARGETS += test-browser

test-browser: ui
	cd ui && npx vitest run --config browser-tests/vitest.config.ts

demo: ui
	node ui/browser-tests/serve.mjs $(DEMO_PORT)
