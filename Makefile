# The two ways in: `make demo` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# cmake --build runs make again inside a build folder made with Makefiles: keep it quiet.
MAKEFLAGS += --no-print-directory

.PHONY: all bootstrap configure build demo test bench bench-startup fuzz package check-package format clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@scripts/configure $(BUILD_DIR)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	@scripts/demo

test: build
	@scripts/run-tests $(BUILD_DIR)

# The profile reader's fuzz target (clang, libFuzzer); FUZZ_SECONDS bounds the run.
fuzz:
	@scripts/bootstrap fuzz
	@scripts/fuzz

bench: build
	@$(BUILD_DIR)/bin/trellis_bench

# Start-up of the real window with 0 to 16 simulated loudspeakers (REPEAT, COUNTS).
bench-startup: build
	@bench/startup-bench $(BUILD_DIR)

# The Debian package: $(BUILD_DIR)/vireo-trellis_<version>_<arch>.deb
package: build
	@scripts/bootstrap package
	@cd $(BUILD_DIR) && cpack

check-package: package
	@scripts/check-package $(BUILD_DIR)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf $(BUILD_DIR)
