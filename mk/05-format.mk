# C++ sources follow .clang-format; the check changes nothing, `make format` fixes.
.PHONY: test-format format
TEST_TARGETS += test-format

CXX_SOURCES = $(shell git ls-files '*.cpp' '*.hpp' '*.h')

test-format: deps
	@clang-format --dry-run --Werror $(CXX_SOURCES)

format: deps
	clang-format -i $(CXX_SOURCES)
