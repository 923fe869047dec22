# The two entry points of the README. Everything else is CMake.
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
FUZZ_SECONDS ?= 20
FUZZ_WORKERS ?= 1

.PHONY: run test build deps-run deps-test format format-check tidy unit package package-check asan fuzz fuzz-build fuzz-long win-test windows release clean

run: deps-run
	cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=OFF -DTQ_WITH_BENCH=OFF
	cmake --build build -j$(JOBS) --target tq417 tq417-sim
	scripts/run-demo.sh build

test: deps-test format-check unit package-check asan fuzz win-test

deps-run:
	scripts/setup-deps.sh run

deps-test:
	scripts/setup-deps.sh test

# Rewrites the tracked C++ files to .clang-format; format-check is the gate make test runs.
format:
	scripts/check-format.sh --fix

format-check:
	scripts/check-format.sh

# The .clang-tidy checks over the plain build's compile database. Not part of make test. Every
# source in the tree, so a new folder is covered without naming it; the generated ones under
# build/ are not ours to fix.
tidy:
	cmake --preset plain -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	run-clang-tidy-14 -j$(JOBS) -p build -quiet "^$(CURDIR)/(?!build/)"

# The three builds are the presets of CMakePresets.json (plain, asan, fuzz), so an IDE or a bare
# cmake --preset gets the same settings.
unit:
	cmake --preset plain -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build --preset plain -j$(JOBS)
	ctest --preset plain -j$(JOBS)

# The Debian package from the plain build (build/tq417_<version>_<arch>.deb).
package:
	cmake --preset plain -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build --preset plain -j$(JOBS)
	cd build && cpack -G DEB

# What make test checks (after make unit): lintian passes the package, its programs run from it
# and say its version, their man pages and tq417-cli's completion are there.
package-check:
	scripts/check-package.sh build

asan:
	cmake --preset asan
	cmake --build --preset asan -j$(JOBS)
	ctest --preset asan -j$(JOBS)

fuzz: fuzz-build
	scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_WORKERS)

fuzz-build:
	cmake --preset fuzz
	cmake --build --preset fuzz -j$(JOBS)

# As long as asked: FUZZ_SECONDS per target (default an hour) on FUZZ_WORKERS processes (default 4),
# with corpora kept in build-fuzz/corpus/ from one run to the next; FUZZ_TARGETS picks targets.
asked = $(if $(filter file,$(origin $(1))),$(2),$($(1)))
fuzz-long: fuzz-build
	scripts/run-fuzzers.sh build-fuzz $(call asked,FUZZ_SECONDS,3600) \
	  $(call asked,FUZZ_WORKERS,4) build-fuzz/corpus

# The Qt-free folders built for 64-bit Windows and tested under wine, the Win32 serial layer
# against the virtual module (the Linux one, from the plain build).
win-test:
	cmake --preset plain -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build build -j$(JOBS) --target tq417-sim
	scripts/sqlite-windows.sh build-sqlite-win
	cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=ON -DTQ_WITH_UI=OFF -DTQ_WITH_BENCH=OFF \
	  -DTQ_WERROR=ON
	cmake --build build-win -j$(JOBS)
	scripts/run-windows-tests.sh build-win build/sim/tq417-sim -j$(JOBS)

# The whole tool for Windows: Qt 6 from Debian's source (built once into build-qt-win/), every
# suite that needs no ptys of its own under wine, and dist/tq417-<version>-windows-x64.zip. Not
# part of make test: the first run builds Qt.
windows:
	scripts/build-windows.sh $(JOBS)

# From a clean tree at a tag vX.Y[.Z]: dist/X.Y[.Z]/ gets the Debian package, the Windows zip
# and SHA256SUMS, each checked; refuses a tree with changes or without the tag.
release:
	scripts/release.sh $(JOBS)

clean:
	rm -rf build build-asan build-fuzz build-win build-winqt build-release dist
