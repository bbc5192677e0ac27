# The two ways in: `make demo` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all bootstrap configure build demo test bench fuzz format clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	@scripts/demo

test: build
	@scripts/run-tests $(BUILD_DIR)

# The profile reader's fuzz target (clang, libFuzzer); FUZZ_SECONDS bounds the run.
fuzz: bootstrap
	@scripts/fuzz

bench: build
	@$(BUILD_DIR)/bin/trellis_bench

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf $(BUILD_DIR)
