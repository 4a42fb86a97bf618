# Every benchmark type-checked and built by `make test`, so that none rots
# between two `make bench` runs; running them stays in `make bench`.
.PHONY: test-bench-build
TEST_TARGETS += test-bench-build

test-bench-build: build
	cmake --build $(BUILD_DIR) --target host_bench first_paint_bench
	cd ui && node scripts/vocabulary.mjs && npx tsc -p ../bench/store/tsconfig.json && npx tsc -p ../bench/page/tsconfig.json
	PYTHONPYCACHEPREFIX=$(CURDIR)/$(BUILD_DIR)/pycache python3 -m py_compile bench/download/run.py
	@echo "test-bench-build: every bench type-checks and builds"
