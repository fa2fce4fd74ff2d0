#!/usr/bin/env bash
# Installs the Debian packages that building and testing ORB need, if any is
# missing: with apt-get as root, with sudo otherwise; where neither works it
# prints the exact command to run and stops.
set -euo pipefail

packages=(cmake make g++ clang libclang-rt-14-dev pkg-config libsdl2-dev libgtest-dev libgmock-dev
          libbenchmark-dev zlib1g-dev xvfb xauth xdotool x11-utils libfaketime)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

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
