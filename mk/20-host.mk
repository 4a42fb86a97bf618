# The native host: its tests (unit, real processes, the real window under
# Xvfb), the same suite built with address and undefined-behaviour sanitizers,
# and a short libFuzzer run over the engine output handling.
#   make fuzz            a longer fuzzing run (FUZZ_SECONDS, default 300)

ASAN_DIR     ?= build-asan
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 300

# The fuzzers' own tree (clang, every object built for libFuzzer and the sanitizers); each
# fuzz target builds only its program there.
FUZZ_CONFIGURE = cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DKELO_FUZZ=ON $(CMAKE_FLAGS)

.PHONY: test-host test-host-asan test-host-fuzz fuzz
TEST_TARGETS += test-host test-host-asan test-host-fuzz

test-host: build
	cmake --build $(BUILD_DIR) --target host_tests window_tests
	ctest --test-dir $(BUILD_DIR)/host --output-on-failure -j2

# The sanitizer tree builds only what it tests: each suite adds its test
# programs to ASAN_TARGETS and its ctest folder (below ASAN_DIR) to ASAN_SUITES.
# It is built with clang, which compiles it in half the time GCC takes (the
# program and the package keep GCC, Debian's compiler).
ASAN_CONFIGURE = cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELO_SANITIZE=ON \
	-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
ASAN_TARGETS := host_tests window_tests
ASAN_SUITES  := host

# WebKit and GTK keep some allocations for the life of the process: the leak
# check covers our code, the suppressions name only those libraries. Those
# libraries have no frame pointers, so the tests that run them (labelled gtk)
# record allocations with full stacks, for a suppression to see the library
# frames; the others keep the sanitizer's fast unwinding, four times faster.
ASAN_ENV := LSAN_OPTIONS=suppressions=$(CURDIR)/host/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

test-host-asan: ui
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_DIR) --target $(ASAN_TARGETS)
	for suite in $(ASAN_SUITES); do \
	  $(ASAN_ENV) ctest --test-dir $(ASAN_DIR)/$$suite --output-on-failure -j2 -LE gtk && \
	  $(ASAN_ENV) ASAN_OPTIONS=fast_unwind_on_malloc=0 \
	    ctest --test-dir $(ASAN_DIR)/$$suite --output-on-failure -j2 -L gtk || exit 1; done

.PHONY: $(FUZZ_DIR)/fuzz_engine_output
$(FUZZ_DIR)/fuzz_engine_output: deps
	$(FUZZ_CONFIGURE)
	cmake --build $(FUZZ_DIR) --target fuzz_engine_output

# New inputs go to a corpus copy in the build folder, never into the sources.
test-host-fuzz: $(FUZZ_DIR)/fuzz_engine_output
	mkdir -p $(FUZZ_DIR)/corpus && cp -n host/fuzz/corpus/* $(FUZZ_DIR)/corpus/
	$(FUZZ_DIR)/fuzz_engine_output -max_total_time=20 -print_final_stats=1 $(FUZZ_DIR)/corpus \
	  > $(FUZZ_DIR)/fuzz.log 2>&1 || { tail -40 $(FUZZ_DIR)/fuzz.log; exit 1; }
	tail -4 $(FUZZ_DIR)/fuzz.log

fuzz: $(FUZZ_DIR)/fuzz_engine_output
	mkdir -p $(FUZZ_DIR)/corpus && cp -n host/fuzz/corpus/* $(FUZZ_DIR)/corpus/
	$(FUZZ_DIR)/fuzz_engine_output -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $(FUZZ_DIR)/corpus

.PHONY: bench-host
BENCH_TARGETS += bench-host

# Start-up and footprint against a bare WebKitGTK window, streaming into the
# page, and launch -> app names painted on the welcome screen with the real
# page; figures side by side, nothing asserted.
bench-host: build
	cmake --build $(BUILD_DIR) --target host_bench first_paint_bench
	xvfb-run -a -s "-screen 0 1280x800x24" $(BUILD_DIR)/bench/host/bin/host_bench \
	  $(BUILD_DIR)/bench/host/bin $(BUILD_DIR)/bin/KeloOffice
	xvfb-run -a -s "-screen 0 1280x800x24" $(BUILD_DIR)/bench/host/bin/first_paint_bench \
	  $(BUILD_DIR)/bench/host/bin
