# The stand-in installer engine: its own tests, which start the built engine as
# real child processes with pipes, each in a data folder of its own.
.PHONY: test-engine
TEST_TARGETS += test-engine

test-engine: build
	cmake --build $(BUILD_DIR) --target kelo_engine_tests
	ctest --test-dir $(BUILD_DIR)/engine --output-on-failure -j2

# A signed release of the current packages, for a web server to serve (docs/engine.md):
# signed with the build's own keys (build/keys), a fresh version and a year's validity.
.PHONY: release
release: build
	rm -rf $(BUILD_DIR)/release
	$(BUILD_DIR)/bin/kelo-release sign $(BUILD_DIR)/keys --apps $(BUILD_DIR)/engine/unsigned/catalog.json \
	  --version now --expires-days 365 $(BUILD_DIR)/release

# The engine's download of a 256 MiB package over loopback beside curl's from the same
# server, and the CPU time of SHA-256 alone.
.PHONY: bench-download
BENCH_TARGETS += bench-download
bench-download: build
	python3 bench/download/run.py $(BUILD_DIR)

# An update between two consecutive builds of a large program from Debian's archive: the
# engine's delta beside Debian's bsdiff, zstd's patch-from and the whole package, with the
# update's time and peak memory. The .debs are cached outside the source tree.
.PHONY: bench-update
BENCH_TARGETS += bench-update
bench-update: build
	python3 bench/update/run.py $(BUILD_DIR)
