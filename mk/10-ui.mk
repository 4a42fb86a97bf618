# The page: type check and unit tests (Vitest, jsdom).
.PHONY: test-ui
TEST_TARGETS += test-ui

test-ui: ui
	cd ui && npx tsc --noEmit -p tsconfig.json && npx vitest run
