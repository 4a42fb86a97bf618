# Page assets: the font files, the welcome picture, the style sheet (source
# and built) and the built page's first-load JavaScript against their size budgets.
.PHONY: test-asset-budgets
TEST_TARGETS += test-asset-budgets

test-asset-budgets: ui
	./scripts/assets/check-budgets.sh
