# The commands a user runs. Each one installs what is missing first.
# Sub-makes (the CMake build) keep quiet about the directories they enter,
# so the lines that matter, such as the enrolment token, stand out.
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
PORT ?= 8787
PREFIX ?= /usr/local

.PHONY: setup build build-release build-test run test bench core-service install

setup:
	@bash scripts/setup.sh

build-release: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

build-test: setup
	@cmake --preset test >/dev/null
	@cmake --build --preset test -j $(JOBS)

build: build-release build-test

install: build-release
	@cmake --install build/release --prefix "$(PREFIX)"

# The build's own progress goes to a log (shown only when it fails), so the
# window's first lines, such as the enrolment token, stand out.
run: setup
	@cmake --preset release >/dev/null
	@mkdir -p build
	@cmake --build --preset release -j $(JOBS) >build/run-build.log 2>&1 || { cat build/run-build.log; exit 1; }
	@bash scripts/run-app.sh

# The test build is the first timed stage of the script.
test: setup
	@bash scripts/test-all.sh

bench: build-release build-test
	@bash bench/run.sh

core-service: setup
	@PORT=$(PORT) bash scripts/core-service.sh
