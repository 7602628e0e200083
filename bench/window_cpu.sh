#!/usr/bin/env bash
# The processor time of the window screen: ondra --screen=window --fps=FPS
# spinning the demo under an Xvfb of its own, as a share of one core, for the
# program and for the X server, over SECONDS after a start of 3 s.
#
#   bash bench/window_cpu.sh [BINARY] [SECONDS] [FPS]
set -euo pipefail
binary="${1:-build/ondra}"
seconds="${2:-20}"
fps="${3:-20}"
work="$(mktemp -d)"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
cleanup() {
  kill "${program:-}" 2>/dev/null || true
  kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
display="$(cat "$work/display")"
env -i PATH=/usr/bin:/bin HOME="$work" DISPLAY=":$display" \
  "$binary" --screen=window --fps="$fps" </dev/null >/dev/null 2>&1 &
program=$!
sleep 3
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hertz="$(getconf CLK_TCK)"
p0="$(ticks "$program")"
x0="$(ticks "$server")"
sleep "$seconds"
p1="$(ticks "$program")"
x1="$(ticks "$server")"
awk -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v hz="$hertz" -v s="$seconds" \
  'BEGIN { printf "ondra %.1f %% of a core, Xvfb %.1f %%\n", 100 * p / hz / s, 100 * x / hz / s }'
