# Wraps CMake: `make` builds, `make example` runs the bundled example, `make test` runs every
# test in an optimised build and again under AddressSanitizer and UndefinedBehaviorSanitizer;
# `make bench CASES="M Mno"` times whole runs of the given cases (default all).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CASES ?=

.PHONY: all build sanitize-build example test test-release test-sanitize bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

sanitize-build:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DANCESTRY_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

example: build
	bash example/run_example.sh $(BUILD)

test-release: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: sanitize-build
	ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

test: test-release test-sanitize

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target ancestry_literal
	bash bench/run_bench.sh $(BUILD) $(CASES)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
