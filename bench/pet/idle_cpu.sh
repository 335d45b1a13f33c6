#!/usr/bin/env bash
# CPU of the running program and its web processes while the wisp rests (Do not disturb, sitting in
# its corner) and while it is hidden for a full-screen program, over the same
# span beside `sleep` and the X server, as a share of one core; and the pet
# window's moves while hidden (there should be none).
#   bench/pet/idle_cpu.sh [build dir] [seconds] [still]
# With "still" the installed skin is the shipped one with every animation's
# keyframes made equal, so whatever the page still draws at rest is its own
# work and not the skin's motion.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
secs="${2:-60}"
still="${3:-}"
tmp="$(mktemp -d)"
ticks="$(getconf CLK_TCK)"

source "$(dirname "$0")/desktop.sh"
cleanup() {
  kill "${norvik:-}" "${client:-}" "${xev_pid:-}" 2>/dev/null || true
  wait "${norvik:-}" 2>/dev/null || true
  stop_desktop
  rm -rf "$tmp"
}
trap cleanup EXIT
start_desktop "$tmp"

export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
data="$HOME/.local/share/com.quarnet.norvik"
mkdir -p "$data"
# Do not disturb: the wisp walks to its corner and sits there.
printf '{"vitals":{"mood":60.0,"energy":100.0},"dnd":true,"saved_at":0}' >"$data/state.json"
if [ "$still" = still ]; then
  cp -r "$build/src/app/skin" "$data/skin"
  python3 - "$data/skin/manifest.json" <<'PY'
import json, sys
path = sys.argv[1]
m = json.load(open(path))
for anim in m["animations"].values():
    for bone, track in anim.get("bones", {}).items():
        frames = track["frames"] if isinstance(track, dict) else track
        first = {k: v for k, v in frames[0].items() if k in ("offset", "transform", "opacity")}
        frames[:] = [dict(first, offset=0), dict(first, offset=1)]
json.dump(m, open(path, "w"))
PY
fi
"$build/src/app/norvik" >/dev/null 2>&1 &
norvik=$!

cpu_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# The web processes that draw the pages: every descendant of the program.
descendants() { local c; for c in $(pgrep -P "$1"); do echo "$c"; descendants "$c"; done; }
web_cpu() {
  local sum=0 p
  for p in $(descendants "$norvik"); do sum=$((sum + $(cpu_of "$p" 2>/dev/null || echo 0))); done
  echo "$sum"
}
engine_task() {
  for t in /proc/"$norvik"/task/*; do
    [ "$(cat "$t/comm" 2>/dev/null)" = "norvik-pet" ] && { basename "$t"; return; }
  done
}
engine_cpu() { awk '{print $14 + $15}' "/proc/$norvik/task/$1/stat"; }
# The tree walk fails now and then while windows come and go: asked again.
pet_window() {
  xwininfo -root -tree 2>/dev/null | awk '!found && /"Norvik": \("norvik" "Norvik"\)/ && /120x150/ {print $1; found = 1}' || true
}
share() { awk -v a="$1" -v b="$2" -v t="$ticks" -v s="$secs" 'BEGIN {printf "%.3f %%", (b - a) / t / s * 100}'; }

# Shown, and at rest in its corner (1600 - 120).
for _ in $(seq 600); do
  w="$(pet_window || true)"
  [ -n "$w" ] && xwininfo -id "$w" | grep -q "Absolute upper-left X:  1480" && break
  sleep 0.1
done
w=""
while [ -z "$w" ]; do w="$(pet_window)"; done
task="$(engine_task)"

measure() {
  local label="$1"
  sleep "$((secs + 60))" & local sp=$!
  local n0 x0 s0 e0 w0
  n0="$(cpu_of "$norvik")"; x0="$(cpu_of "$xvfb")"; s0="$(cpu_of "$sp")"; e0="$(engine_cpu "$task")"; w0="$(web_cpu)"
  local -A each=()
  local p
  for p in $(descendants "$norvik"); do each[$p]="$(cpu_of "$p" 2>/dev/null || echo 0)"; done
  sleep "$secs"
  printf '%s over %s s, share of one core:\n' "$label" "$secs"
  printf '  norvik %s (engine thread %s), web processes %s, X server %s, sleep %s\n' \
    "$(share "$n0" "$(cpu_of "$norvik")")" "$(share "$e0" "$(engine_cpu "$task")")" "$(share "$w0" "$(web_cpu)")" \
    "$(share "$x0" "$(cpu_of "$xvfb")")" "$(share "$s0" "$(cpu_of "$sp")")"
  printf '  each:'
  for p in "${!each[@]}"; do
    printf ' %s %s' "$(cat "/proc/$p/comm" 2>/dev/null || echo ended)" "$(share "${each[$p]}" "$(cpu_of "$p" 2>/dev/null || echo "${each[$p]}")")"
  done
  printf '\n'
  kill "$sp" 2>/dev/null || true
}

measure "wisp resting"

"$build/tests/platform/norvik_x_window" norvik-bench-full 0 0 800 600 --fullscreen & client=$!
for _ in $(seq 100); do xwininfo -id "$w" | grep -q "IsUnMapped" && break; sleep 0.1; done
xev -id "$w" -event structure >"$tmp/xev.txt" 2>/dev/null & xev_pid=$!
measure "wisp hidden for a full-screen program"
kill "$xev_pid" 2>/dev/null || true
printf '  pet window moves while hidden: %s\n' "$(grep -c ConfigureNotify "$tmp/xev.txt" || true)"
# The page counts the frames drawn in the second after it hears it is hidden.
printf '  the page once hidden: %s\n' \
  "$(grep -ho 'zirla (wisp://visible).*' "$data"/logs/*.log 2>/dev/null | tail -n1 || true)"
