#!/usr/bin/env bash
# The whole check: the tests in build/, the tests again in build-plain/ with
# the plain line drawer alone (ONDRA_VECTOR off), the tests under
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/, the web
# page in a browser, the benchmarks, then the fuzzers (tools/fuzz.sh;
# ONDRA_FUZZ_SECONDS sets their time). Warnings are errors throughout. Stops
# at the first failure with a non-zero status.
set -euo pipefail

cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs="$(nproc)"

configure() {
  local dir=$1
  shift
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    generator=(-G Ninja)
  fi
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

echo "== Tests"
configure build -DONDRA_WERROR=ON -DONDRA_TESTS=ON -DONDRA_SANITIZE=OFF
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure

echo "== Tests without the vector lanes"
configure build-plain -DONDRA_VECTOR=OFF -DONDRA_WERROR=ON -DONDRA_TESTS=ON -DONDRA_SANITIZE=OFF
cmake --build build-plain -j "$jobs"
ctest --test-dir build-plain --output-on-failure

echo "== Tests under the sanitizers"
configure build-asan -DONDRA_WERROR=ON -DONDRA_TESTS=ON -DONDRA_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build-asan --output-on-failure

echo "== Web page"
# The page built by tools/web.sh, served on a free port of 127.0.0.1 and
# driven in Debian's chromium by puppeteer-core (which downloads no browser),
# against the program just built in build/.
bash tools/web.sh build-web/page
(cd web/test && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error &&
  node --test page.test.mjs same_core.test.mjs)

echo "== Benchmarks"
configure build -DONDRA_BENCH=ON
cmake --build build -j "$jobs"
./build/bench/ondra_bench --benchmark_min_time=0.05

echo "== Fuzzing"
bash tools/fuzz.sh
echo "== All passed"
