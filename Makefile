# The two ways in: `make demo` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# cmake --build runs make again inside a build folder made with Makefiles: keep it quiet.
MAKEFLAGS += --no-print-directory

.PHONY: all bootstrap configure build demo test sanitize tsan bench bench-startup bench-shutdown bench-cli bench-idle fuzz package check-package format clean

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

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
sanitize: bootstrap
	@JOBS=$(JOBS) scripts/sanitize address

# The suites that use threads built with ThreadSanitizer (build-tsan/).
tsan: bootstrap
	@JOBS=$(JOBS) scripts/sanitize thread

# Every fuzz target (clang, libFuzzer) in turn; FUZZ_SECONDS bounds each run.
fuzz:
	@scripts/bootstrap fuzz
	@scripts/fuzz

bench: build
	@$(BUILD_DIR)/bin/trellis_bench

# Start-up of the real window with 0 to 16 simulated loudspeakers (REPEAT, COUNTS).
bench-startup: build
	@bench/startup-bench $(BUILD_DIR)

# trellis-cli commands against a simulated loudspeaker, each against the pauses of its exchanges.
bench-cli: build
	@$(BUILD_DIR)/bin/trellis_cli_bench

# The idle window with 4 simulated loudspeakers against a bare JUCE window: memory, wake-ups, mappings.
bench-idle: build
	@bench/idle/idle-bench $(BUILD_DIR)

# Closing the real window during eight slow handshakes, against none (REPEAT).
bench-shutdown: build
	@xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" $(BUILD_DIR)/bin/trellis_shutdown_bench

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
