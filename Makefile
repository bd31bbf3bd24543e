# Klapo: `make run` builds and starts the instrument, `make test` builds and runs every test.
# `make run` first installs the missing Debian packages that building and running need, `make test`
# (and the other test targets) those and the ones the tests need (scripts/install-deps).
# `make install` installs no packages.
BUILD ?= build
JOBS ?= $(shell nproc)
# The fuzz and soak runs inside `make test` build trees of their own with as many jobs.
export JOBS
BUILD_TYPE ?= RelWithDebInfo
# The thread and lock contracts are checked in this tree too (`make test` runs the death tests);
# CHECKS=OFF builds without them.
CHECKS ?= ON
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all deps deps-run configure program build run test unit bench sanitize soak fuzz lint install clean
# Prerequisites run in the order they are listed; the builds themselves are parallel.
.NOTPARALLEL:

all: build

deps:
	@scripts/install-deps

deps-run:
	@scripts/install-deps run

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKLAPO_CHECKS=$(CHECKS) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

# The program and its drum kit only: build/bin/klapo and build/bin/sounds/.
program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target klapo sound_kit

# Everything: the program, the tests, the benchmarks.
build: deps configure
	@cmake --build $(BUILD) -j $(JOBS)

run: deps-run program
	./$(BUILD)/bin/klapo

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

# The layer check, clang-tidy (.clang-tidy) and clang-format's advice on changed lines.
lint: build
	scripts/lint $(BUILD)

# The stripped program, its kit, the man page, the desktop entry, the icon and the AppStream file.
install: program
	cmake --install $(BUILD) --strip

clean:
	rm -rf build build-*
