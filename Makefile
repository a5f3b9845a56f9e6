# Front door: `make run` starts Parvolo, `make test` runs every test.
.PHONY: all deps build build-release run test package windows package-windows fuzz-build fuzz bench asan lint mutate clean

JOBS ?= $(shell nproc)
CTEST_ARGS ?= --output-on-failure --timeout 300

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug -j $(JOBS)

build-release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target programs

run: build-release
	@scripts/run build/release

# The package test checks the package that this builds; the Wine tests run
# the Windows programs and their setup program.
test: build fuzz-build package package-windows
	@scripts/run-tests

# build/package/parvolo_<version>_amd64.deb, for `apt install ./parvolo_<version>_amd64.deb`.
package: deps
	@cmake --preset package >/dev/null
	@cmake --build --preset package -j $(JOBS) --target package

# The Windows programs, cross-built with mingw-w64 into build/windows.
windows: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)

# build/windows/parvolo-<version>-setup.exe, the setup program (NSIS).
package-windows: windows
	@cmake --build --preset windows --target package-windows

fuzz-build: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	@scripts/run-fuzz $${FUZZ_SECONDS:-60}

bench: build-release
	@cmake --build --preset release -j $(JOBS)
	@scripts/run-bench build/release

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@cd build/asan && ctest $(CTEST_ARGS) -j 2

lint:
	@scripts/lint

# Fault injection into a scratch copy (build/mutate): do the tests still catch
# the listed faults? Not part of `make test`. MUTATE_ARGS="-r 10" repeats.
mutate:
	@scripts/mutate $(MUTATE_ARGS)

clean:
	@rm -rf build dist
