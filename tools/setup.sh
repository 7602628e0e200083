#!/usr/bin/env bash
# Installs on Debian 12, and only what is missing, what one job needs:
#
#   bash tools/setup.sh run    building and running the program (tools/demo.sh)
#   bash tools/setup.sh web    building the web page as well (tools/web.sh)
#   bash tools/setup.sh test   the whole test suite and the fuzzers (tools/test.sh)
#
# Each list takes in the one before it. Runs apt-get as root, or through sudo
# otherwise.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: bash tools/setup.sh run|web|test" >&2
  exit 2
fi

# The compiler, the build tools and SDL2 for the window screen (the image
# files are the program's own code).
run_packages=(g++ cmake ninja-build libsdl2-dev)
# The page's compiler.
web_packages=(emscripten)
# The unit tests, the benchmarks and the fuzzers (clang's libFuzzer), the
# readers of the PNG and GIF files that the tests check them with, the
# terminal tests in tmux, the manual page's and the package's checks, the
# zsh and fish completions' tests. The window screen's tests run it under
# Xvfb and drive it through Xlib and XTest. The sixel test runs the program
# in xterm, in the fixed fonts of xfonts-base; the iTerm2 images' test in
# mlterm; the kitty graphics' test in kitty (drawn by Mesa's software
# OpenGL, which xvfb brings). The page's test runs in chromium; its core
# runs again in Firefox ESR, whose engine is not chromium's.
test_packages=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  libpng-dev libgif-dev zlib1g-dev
  tmux libsixel-bin
  groff-base dpkg-dev file
  zsh fish
  xvfb libx11-dev libxtst-dev
  xterm xfonts-base mlterm kitty
  chromium firefox-esr)

case "$1" in
  run) packages=("${run_packages[@]}") ;;
  web) packages=("${run_packages[@]}" "${web_packages[@]}") ;;
  test)
    packages=("${run_packages[@]}" "${web_packages[@]}" "${test_packages[@]}")
    # The test's driver of the browser comes from npm, which a machine's own
    # Node.js may bring; Debian's npm only where there is none.
    if ! command -v npm >/dev/null; then
      packages+=(npm)
    fi
    ;;
  *)
    echo "usage: bash tools/setup.sh run|web|test" >&2
    exit 2
    ;;
esac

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
