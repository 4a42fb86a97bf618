# The page: type check, lint (ESLint with the TypeScript and React hooks rules)
# and unit tests (Vitest, jsdom).
.PHONY: test-ui test-ui-debian-node
TEST_TARGETS += test-ui test-ui-debian-node

test-ui: ui
	cd ui && npx tsc --noEmit -p tsconfig.json && npm run lint && npx vitest run --maxWorkers=4

# The page built and tested with Debian 12's own Node.js 18 and npm, in a
# throw-away Debian 12 root from the package tests' cache (PKG_CACHE).
test-ui-debian-node:
	packaging/tests/test-debian-node.sh $(PKG_CACHE)
