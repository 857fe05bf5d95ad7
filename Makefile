# Wraps CMake: `make` builds, `make example` runs the bundled example, `make test` runs every
# test in an optimised build and again under AddressSanitizer and UndefinedBehaviorSanitizer;
# `make fuzz` builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS seconds;
# `make bench CASES="M Mno"` times whole runs of the given cases (default all).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= $(shell command -v clang++-14 || command -v clang++)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CASES ?=

.PHONY: all configure build sanitize-build fuzz-build example test test-release test-sanitize fuzz bench clean

all: build

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

sanitize-build:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DANCESTRY_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

# The example needs the program only, not the tests and the benchmark.
example: configure
	cmake --build $(BUILD) -j $(JOBS) --target ancestry
	bash example/run_example.sh $(BUILD)

test-release: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: sanitize-build
	ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

test: test-release test-sanitize

fuzz-build:
	@test -n "$(FUZZ_CXX)" || { echo "make fuzz needs clang++ (Debian: clang-14 libclang-rt-14-dev)"; exit 1; }
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O2 -g" \
	  -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DANCESTRY_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run_fuzz.sh $(FUZZ_BUILD)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target ancestry_literal
	bash bench/run_bench.sh $(BUILD) $(CASES)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
