#!/usr/bin/env bash
# The whole check: the tests in build/, the tests again in build-plain/ with
# the plain line drawer alone (ONDRA_VECTOR off), the tests under
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/, the Debian
# package from build-package/, the web page in a browser, the benchmarks in
# build-bench/, then the fuzzers (tools/fuzz.sh; ONDRA_FUZZ_SECONDS sets
# their time). Warnings are errors throughout. Stops at the first failure
# with a non-zero status.
set -euo pipefail

cd "$(dirname "$0")/.."
bash tools/setup.sh test
source tools/configure.sh
jobs="$(nproc)"

echo "== Tests"
configure build -DONDRA_WERROR=ON -DONDRA_TESTS=ON -DONDRA_BENCH=OFF -DONDRA_SANITIZE=OFF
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

echo "== Package"
# A Release build packed by cpack; the package is unpacked into a folder of
# its own, never installed, and the program in it is run once.
configure build-package -DCMAKE_BUILD_TYPE=Release -DONDRA_WERROR=ON -DONDRA_TESTS=OFF \
  -DONDRA_BENCH=OFF -DONDRA_SANITIZE=OFF
cmake --build build-package -j "$jobs"
rm -f build-package/ondra_*.deb
(cd build-package && cpack -G DEB)
# The package's file name carries the version of CMakeLists.txt.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-package/CMakeCache.txt)"
deb="build-package/ondra_${version}_$(dpkg --print-architecture).deb"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for library in libsdl2-2.0-0; do
  if ! grep -Eq "(^|, )$library( |,|$)" <<<"$depends"; then
    echo "The package does not depend on $library" >&2
    exit 1
  fi
done
# The image files are the program's own code: no image library is needed.
for library in libpng16-16 libgif7 zlib1g; do
  if grep -Eq "(^|, )$library( |,|$)" <<<"$depends"; then
    echo "The package depends on $library" >&2
    exit 1
  fi
done
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
printf 'Ondra v0.1  Halvard  April 91\r\n' >"$unpacked/banner"
env -i PATH=/usr/bin:/bin "$unpacked/usr/bin/ondra" --version </dev/null >"$unpacked/version"
cmp "$unpacked/banner" "$unpacked/version"
env -i PATH=/usr/bin:/bin "$unpacked/usr/bin/ondra" --output="$unpacked/x.pbm" </dev/null >/dev/null
# P4, 640 by 200 pixels: an 11-byte header and 80 bytes a row.
printf 'P4\n640 200\n' | cmp -n 11 - "$unpacked/x.pbm"
if [ "$(stat -c %s "$unpacked/x.pbm")" -ne 16011 ]; then
  echo "The unpacked program wrote a PBM of the wrong size" >&2
  exit 1
fi
for file in usr/share/man/man1/ondra.1.gz usr/share/bash-completion/completions/ondra \
  usr/share/zsh/site-functions/_ondra usr/share/fish/vendor_completions.d/ondra.fish; do
  if [ ! -f "$unpacked/$file" ]; then
    echo "The package lacks $file" >&2
    exit 1
  fi
done
rm -rf "$unpacked"

echo "== Web page"
# The page built by tools/web.sh, served on a free port of 127.0.0.1 and
# driven in Debian's chromium, and its core in Firefox ESR, by puppeteer-core
# (which downloads no browser), against the program just built in build/.
bash tools/web.sh build-web/page
(cd web/test && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error &&
  node --test page.test.mjs same_core.test.mjs embed.test.mjs downloads.test.mjs firefox.test.mjs)

echo "== Benchmarks"
# In a folder of their own, as bench/NOTES.md measures them.
configure build-bench -DONDRA_WERROR=ON -DONDRA_TESTS=OFF -DONDRA_BENCH=ON -DONDRA_SANITIZE=OFF
cmake --build build-bench -j "$jobs"
./build-bench/bench/ondra_bench --benchmark_min_time=0.05

echo "== Fuzzing"
bash tools/fuzz.sh
echo "== All passed"
