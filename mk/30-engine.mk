# The stand-in installer engine: its own tests, which start the built engine as
# real child processes with pipes, each in a data folder of its own.
.PHONY: test-engine
TEST_TARGETS += test-engine

test-engine: build
	cmake --build $(BUILD_DIR) --target kelo_engine_tests
	ctest --test-dir $(BUILD_DIR)/engine --output-on-failure -j2
