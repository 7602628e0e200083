#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ with clang and runs each for a
# bounded time on a scratch copy of the seed corpus in fuzz/corpus-work/, with
# its own dictionary fuzz/NAME.dict where there is one, else fuzz/ondra.dict.
# The seeds in fuzz/corpus/ are only read. Exits non-zero when a fuzzer finds
# a crash, a hang, a sanitizer report or a wrong ending; the input that did it
# is left in build-fuzz/artifacts/.
#
#   ONDRA_FUZZ_SECONDS  seconds for each target (default 60)
set -euo pipefail

cd "$(dirname "$0")/.."
seconds="${ONDRA_FUZZ_SECONDS:-60}"
jobs="$(nproc)"
build="build-fuzz"
work=fuzz/corpus-work
artifacts="$build/artifacts"

source tools/configure.sh
configure "$build" \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  -DONDRA_FUZZ=ON -DONDRA_TESTS=OFF -DONDRA_BENCH=OFF -DONDRA_WERROR=ON
cmake --build "$build" -j "$jobs" --target fuzz_expr fuzz_cmdline fuzz_keys

mkdir -p "$artifacts"
status=0
for name in expr cmdline keys; do
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name"
  cp -R fuzz/corpus/"$name"/. "$work/$name"/
  rm -f "$artifacts"/fuzz_"$name"-*
  dict=fuzz/ondra.dict
  if [ -f "fuzz/$name.dict" ]; then
    dict="fuzz/$name.dict"
  fi
  echo "== fuzz_$name for ${seconds} s"
  if ! ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1" \
    "$build/fuzz/fuzz_$name" "$work/$name" \
    -dict="$dict" \
    -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=600 \
    -print_final_stats=1 -artifact_prefix="$artifacts/fuzz_$name-"; then
    echo "fuzz_$name found a problem; the input is in $artifacts/:" >&2
    for found in "$artifacts"/fuzz_"$name"-*; do
      [ -e "$found" ] || continue
      echo "$found" >&2
      od -An -c "$found" | head -n 20 >&2
    done
    status=1
  fi
done
exit "$status"
