# The two set-up commands: `make run` and `make test`.
PRESET ?= release
BUILD_DIR := build/$(PRESET)
# Where the program runs: its to-do workbook, reports and window texts live here.
KA_HOME ?= $(HOME)/KorvaniAgent

.PHONY: deps configure build run test test-asan bench format clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

run: build
	@KA_HOME="$(KA_HOME)" bash scripts/run-agent "$(BUILD_DIR)/bin"

test: build
	@ctest --preset $(PRESET)

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

bench: build
	@cmake --build --preset $(PRESET) --target all

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
