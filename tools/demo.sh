#!/usr/bin/env bash
# Installs what is missing, builds ondra in build/ and runs it with these
# words: with none it shows its demo. The build's messages go to standard
# error, so standard output is ondra's alone.
set -euo pipefail

cd "$(dirname "$0")/.."
bash tools/setup.sh >&2

generator=()
if [ ! -f build/CMakeCache.txt ]; then
  generator=(-G Ninja)
fi
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build build -j "$(nproc)" --target ondra >&2
exec ./build/ondra "$@"
