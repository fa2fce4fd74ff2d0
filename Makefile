# Quick start: `make run` builds and starts ORB, `make test` builds and runs
# the whole test suite (plain, sanitizer, fuzzing and web builds). Plain `make` builds everything.
# Each installs the Debian packages it needs first (scripts/install-deps.sh).
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps deps-run program build run test test-plain test-asan test-fuzz web test-web install clean

all: build

deps:
	@scripts/install-deps.sh test

deps-run:
	@scripts/install-deps.sh run

# The program alone. A build folder made here leaves out the tests and the
# benchmarks, whose packages `make run` does not install; `make test` adds them.
program: deps-run
	@[ -f build/CMakeCache.txt ] || cmake --preset default -DORB_TESTS=OFF -DORB_BENCH=OFF >/dev/null
	cmake --build --preset default -j $(JOBS) --target orb

# Started as the desktop entry starts it: the files live in ORB's data
# folder ($XDG_DATA_HOME/orb), never in the source tree.
run: program
	./build/orb

build: deps
	cmake --preset default -DORB_TESTS=ON -DORB_BENCH=ON >/dev/null
	cmake --build --preset default -j $(JOBS)

test: test-plain test-asan test-fuzz test-web

test-plain: build
	ctest --preset default -j $(JOBS)

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset fuzz -j $(JOBS)

# ORB in a web page: build-web/orb.html with its orb.js and orb.wasm, its
# manifest and service worker. The desktop build's icon tool draws the
# page's icons first.
web: deps
	@[ -f build/CMakeCache.txt ] || cmake --preset default -DORB_TESTS=OFF -DORB_BENCH=OFF >/dev/null
	cmake --build --preset default -j $(JOBS) --target orb_make_icon
	emcmake cmake --preset web -DORB_MAKE_ICON=$(CURDIR)/build/orb_make_icon >/dev/null
	cmake --build --preset web -j $(JOBS)

# The page in headless Chromium; its screens are compared with the headless
# back-end's, drawn by build/orb_screenshot.
test-web: web build
	node --test tests/web/

install: program
	cmake --build --preset default -j $(JOBS) --target orb_icon
	cmake --install build --strip --prefix $(PREFIX)

clean:
	rm -rf build build-asan build-fuzz build-web
