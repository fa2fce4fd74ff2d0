# Quick start: `make run` builds and starts ORB, `make test` builds and runs
# the whole test suite (plain, sanitizer, fuzzing and web builds). Plain `make` only builds.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps build run test test-plain test-asan test-fuzz web test-web install clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

run: build
	./build/orb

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

# ORB in a web page: build-web/orb.html with its orb.js and orb.wasm.
web: deps
	emcmake cmake --preset web >/dev/null
	cmake --build --preset web -j $(JOBS)

# The page in headless Chromium; its screens are compared with the headless
# back-end's, drawn by build/orb_screenshot.
test-web: web build
	node --test tests/web/

install: build
	cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-asan build-fuzz build-web
