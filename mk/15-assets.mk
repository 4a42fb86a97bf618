# Page assets: the font files, the welcome picture and the style sheet (source
# and built) against their size budgets.
.PHONY: test-asset-budgets
TEST_TARGETS += test-asset-budgets

test-asset-budgets: ui
	./scripts/assets/check-budgets.sh
