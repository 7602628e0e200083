#!/usr/bin/env bash
# Installs what building and running ondra need and is missing, builds it in
# build/ and runs it with these words: with none it shows its demo. The
# build's messages go to standard error, so standard output is ondra's alone.
set -euo pipefail

cd "$(dirname "$0")/.."
bash tools/setup.sh run >&2
source tools/configure.sh

# A new build/ is the program's alone, which needs no test libraries; one
# that tools/test.sh configured keeps its tests.
tests=()
if [ ! -f build/CMakeCache.txt ]; then
  tests=(-DONDRA_TESTS=OFF)
fi
configure build "${tests[@]}" >&2
cmake --build build -j "$(nproc)" --target ondra >&2
exec ./build/ondra "$@"
