#!/usr/bin/env bash
# Installs the Debian packages ORB needs, if any is missing: with apt-get as
# root, with sudo otherwise; where neither works it prints the exact command
# to run and stops.
#
#   scripts/install-deps.sh run    what building and running the program needs
#   scripts/install-deps.sh test   that and what the test suite needs (the default)
#
# For the tests it then installs the web tests' one npm package,
# playwright-core, into the project's own node_modules (it drives the
# installed Chromium and downloads no browser), with Debian's npm where
# Node.js is Debian's own.
set -euo pipefail
cd "$(dirname "$0")/.."

install_node_modules() {
  [ -f node_modules/playwright-core/package.json ] && return 0
  # Node.js from NodeSource brings its own npm, which Debian's npm package
  # would conflict with; Debian's own Node.js needs Debian's npm.
  if ! command -v npm >/dev/null && ! dpkg-query -W -f='${Version}' nodejs | grep -q nodesource; then
    missing=(npm)
    install_packages
  fi
  if ! command -v npm >/dev/null; then
    echo "The web tests need npm, which comes with Node.js from nodejs.org or NodeSource" >&2
    exit 1
  fi
  echo "Installing playwright-core into node_modules"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
}

run_packages=(cmake make g++ pkg-config libsdl2-dev zlib1g-dev libical-dev libnotify-dev tzdata
              libcurl4-openssl-dev libxml2-dev)
test_packages=(clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
               xvfb xauth xdotool x11-utils x11-xkb-utils imagemagick python3 desktop-file-utils man-db
               python3-icalendar python3-dbusmock libfaketime dbus acl attr
               radicale xandikos python3-caldav python3-dateutil apache2-utils openssl strace
               emscripten nodejs chromium)

mode="${1:-test}"
case "$mode" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
install_packages() {
  [ ${#missing[@]} -eq 0 ] && return 0
  line="apt-get install -y ${missing[*]}"
  echo "Installing missing packages: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive $line
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo apt-get update -qq && sudo env DEBIAN_FRONTEND=noninteractive $line
  else
    echo "Cannot install packages without root. Please run:" >&2
    echo "  sudo apt-get update && sudo $line" >&2
    exit 1
  fi
}

install_packages
if [ "$mode" = test ]; then install_node_modules; fi
