# Klapo: `make run` builds and starts the instrument, `make test` builds and runs every test.
# Each target first installs any missing Debian packages (scripts/install-deps).
BUILD ?= build
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all deps build run test unit bench sanitize soak fuzz install clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/klapo

# Unit tests, fuzz runs and the soak in parallel; then the end-to-end suite (real X servers,
# window managers and captured sound) a few at a time. Every case runs once: a case that fails
# has found a fault, in the program or in the case.
E2E_JOBS ?= 4
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900 -LE e2e
	cd $(BUILD) && ctest --output-on-failure -j $(E2E_JOBS) --timeout 900 -L e2e

# Unit tests only (no X server, no fuzzing).
unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE 'e2e|fuzz|soak'

bench: build
	scripts/run-benchmarks $(BUILD)

sanitize: deps
	scripts/sanitize

soak: deps
	scripts/soak

fuzz: deps
	scripts/fuzz

install: build
	cmake --install $(BUILD)

clean:
	rm -rf build build-*
