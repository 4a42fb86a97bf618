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

# The engine's tests with the engine and the tests built with address and undefined-behaviour
# sanitizers (in the sanitizer build folder the host's tests use too). The kill sweep is left
# out: it runs the same code as the other tests, a few hundred times over under strace, which
# takes many minutes with the sanitizers. No GTK runs there: allocations are recorded with the
# sanitizer's fast unwinding (mk/20-host.mk says why the window tests do not).
.PHONY: test-engine-asan
TEST_TARGETS += test-engine-asan
test-engine-asan: deps
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_DIR) --target kelo_engine_tests
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	ctest --test-dir $(ASAN_DIR)/engine --output-on-failure -j2 -E KillSweep

# A short libFuzzer run over the engine's readers of outside input (engine/fuzz): the
# catalogue, roots, the freshness document, control lines, the state file, journals,
# Content-Range and archive entries.
#   make fuzz-engine     a longer run (FUZZ_SECONDS, default 300)
# Built in the fuzzers' tree (FUZZ_CONFIGURE, mk/20-host.mk) from the engine's own library.
.PHONY: test-engine-fuzz fuzz-engine $(FUZZ_DIR)/fuzz_engine_parsers
TEST_TARGETS += test-engine-fuzz

$(FUZZ_DIR)/fuzz_engine_parsers: deps
	$(FUZZ_CONFIGURE)
	cmake --build $(FUZZ_DIR) --target fuzz_engine_parsers

# New inputs go to a corpus copy in the build folder, never into the sources.
test-engine-fuzz: $(FUZZ_DIR)/fuzz_engine_parsers
	mkdir -p $(FUZZ_DIR)/engine-corpus && cp -n engine/fuzz/corpus/* $(FUZZ_DIR)/engine-corpus/
	$(FUZZ_DIR)/fuzz_engine_parsers -max_total_time=20 -print_final_stats=1 $(FUZZ_DIR)/engine-corpus \
	  > $(FUZZ_DIR)/engine-fuzz.log 2>&1 || { tail -40 $(FUZZ_DIR)/engine-fuzz.log; exit 1; }
	tail -4 $(FUZZ_DIR)/engine-fuzz.log

fuzz-engine: $(FUZZ_DIR)/fuzz_engine_parsers
	mkdir -p $(FUZZ_DIR)/engine-corpus && cp -n engine/fuzz/corpus/* $(FUZZ_DIR)/engine-corpus/
	$(FUZZ_DIR)/fuzz_engine_parsers -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $(FUZZ_DIR)/engine-corpus
