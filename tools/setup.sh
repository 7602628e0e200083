#!/usr/bin/env bash
# Installs what building, testing and fuzzing Ondra needs on Debian 12, and
# only what is missing. Runs apt-get as root, or through sudo otherwise.
set -euo pipefail

# The window screen builds with SDL2; its tests run it under Xvfb and drive
# it through Xlib and XTest. The sixel test runs the program in xterm, in
# the fixed fonts of xfonts-base.
packages=(g++ cmake ninja-build libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  libpng-dev libgif-dev tmux libsixel-bin
  groff-base dpkg-dev file
  libsdl2-dev xvfb libx11-dev libxtst-dev
  xterm xfonts-base
  emscripten chromium) # the web page, and its test in a browser
# The test's driver of the browser comes from npm, which a machine's own
# Node.js may bring; Debian's npm only where there is none.
if ! command -v npm >/dev/null; then
  packages+=(npm)
fi

missing=()
for package in "${packages[@]}"; do
  status="$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)"
  if [ "$status" != "installed" ]; then
    missing+=("$package")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Not root and no sudo: install these as root: ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y "${missing[@]}" </dev/null
