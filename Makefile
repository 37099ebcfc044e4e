# The two entry points: `make demo` and `make test`. Both install what is
# missing, then configure and build incrementally.

# The test build (-O1, no debug information) by default; another build type
# gets a folder of its own, so that one type's build never reconfigures the
# other's: `make demo BUILD_TYPE=Release` builds optimised in build-release/.
BUILD_TYPE ?= Test
ifeq ($(BUILD_TYPE),Test)
  BUILD_DIR ?= build
else
  BUILD_DIR ?= build-$(shell echo '$(BUILD_TYPE)' | tr '[:upper:]' '[:lower:]')
endif
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

ifeq ($(SANITIZE),1)
  BUILD_DIR := build-sanitize
  CMAKE_ARGS += -DQENC_SANITIZE=ON
endif

.PHONY: all setup configure build test demo bench fuzz clean

all: build

setup:
	@./scripts/setup.sh

# A folder configured for another build type (BUILD_DIR named by hand) is
# configured again for the one asked for.
configure: setup
	@if [ ! -f $(BUILD_DIR)/build.ninja ] || \
	    ! grep -qx 'CMAKE_BUILD_TYPE:[A-Z]*=$(BUILD_TYPE)' $(BUILD_DIR)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS); \
	fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target qenc
	$(BUILD_DIR)/cli/qenc --version
	$(BUILD_DIR)/cli/qenc build examples/demo/scene.json -o $(BUILD_DIR)/demo --bundle $(BUILD_DIR)/demo/demo.qenb
	@echo "demo: compiled examples/demo/scene.json into $(BUILD_DIR)/demo:"
	@ls -1 $(BUILD_DIR)/demo
	$(BUILD_DIR)/cli/qenc svg-info examples/icons/gauge.svg > $(BUILD_DIR)/demo/gauge-svg-info.json
	@echo "demo: wrote $(BUILD_DIR)/demo/gauge-svg-info.json (what the device can draw of examples/icons/gauge.svg)"

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target qenc_bench
	$(BUILD_DIR)/bench/qenc_bench

# libFuzzer targets need clang; not part of `make test` or CI (the normal
# build replays each target's seeds instead). Builds every target, then runs
# each over its corpus for FUZZ_SECONDS.
FUZZ_SECONDS ?= 20

fuzz:
	@./scripts/setup.sh fuzz
	@if [ ! -f build-fuzz/build.ninja ]; then \
	  CXX=clang++-19 CC=clang-19 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Test -DQENC_FUZZ=ON \
	    -DQENC_TESTS=OFF -DQENC_BENCH=OFF; \
	fi
	@cmake --build build-fuzz -j $(JOBS) --target qenc_fuzz_all
	@cmake -DQENC_FUZZ_SECONDS=$(FUZZ_SECONDS) build-fuzz > /dev/null
	@cmake --build build-fuzz --target qenc_fuzz_run

clean:
	rm -rf build build-sanitize build-fuzz $(BUILD_DIR)
