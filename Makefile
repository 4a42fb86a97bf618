# Kelo Office Apps Installer: one entry point for building, running and testing.
#   make run    set up what is missing, build, open the installer window
#   make test   set up what is missing, build, run every test
# Each component adds its own targets in mk/<component>.mk.

BUILD_DIR  ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=

TEST_TARGETS  :=
BENCH_TARGETS :=

.PHONY: all deps ui build run test bench clean
all: build

# `make run` and `make build` install only what building and running need;
# every other goal (tests, benchmarks, packages, the Windows flavour) installs
# the tests' tools as well, before anything is configured or built.
RUN_GOALS := all deps ui build run clean demo
DEPS_SET  := $(if $(filter-out $(RUN_GOALS),$(or $(MAKECMDGOALS),all)),test,run)

deps:
	./scripts/install-deps.sh $(DEPS_SET)

ui: deps
	cd ui && npm run build

build: ui
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)

run: build
	./scripts/run.sh $(BUILD_DIR)/bin/KeloOffice

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz build-windows ui/dist

include $(sort $(wildcard mk/*.mk))

test: $(TEST_TARGETS)
	@echo "all tests passed"

bench: $(BENCH_TARGETS)
