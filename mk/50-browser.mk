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

# The page under 5,000 progress records per second for 10 s in Chromium (long
# tasks, frames, click latency) beside an idle baseline, and the first-load
# script's gzip size beside React's own.
.PHONY: bench-page
BENCH_TARGETS += bench-page

bench-page: ui
	cd ui && node scripts/vocabulary.mjs && npx tsc -p ../bench/page/tsconfig.json
	node bench/page/run.mjs
