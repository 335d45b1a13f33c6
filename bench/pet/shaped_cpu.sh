#!/usr/bin/env bash
# What cutting the pet's windows to their drawing costs where no compositing
# manager blends them: bench/pet/idle_cpu.sh (the wisp awake, walking and
# resting, then asleep and still) on a desktop with a compositing manager,
# where the windows are left whole, and on one without, where each frame the
# pet window paints is drawn once more to learn its parts. Runs alternate,
# bare first then composited, then the other way round; the program's own
# share (the shaping runs in its main thread) is the figure to compare, the
# X server's beside it.
#   bench/pet/shaped_cpu.sh [build dir] [seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
secs="${2:-60}"
run() {
  printf '== %s desktop\n' "$1"
  if [ "$1" = bare ]; then NORVIK_BENCH_DESKTOP=bare "$here/idle_cpu.sh" "$build" "$secs"
  else NORVIK_BENCH_DESKTOP=composited "$here/idle_cpu.sh" "$build" "$secs"; fi |
    awk '/over .* s, share/ {keep = !/hidden/} keep && /over|total|per minute|frames:/' 
}
for desktop in bare composited composited bare; do run "$desktop"; done
