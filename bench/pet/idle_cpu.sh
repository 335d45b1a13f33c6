#!/usr/bin/env bash
# CPU of the running program, its web processes and the X server while the
# wisp lives on an idle desktop, as a share of one core over the same span
# beside `sleep`:
#   awake:  as users have it, Do not disturb off: it walks, plays, hides at
#           the screen's edges and rests between; no night and no sleep
#           when the user is idle;
#   asleep: night hours around the present time, lying asleep where it lay
#           down;
#   hidden: hidden for a full-screen program (measured after the awake span,
#           with the time the full-screen window waited for it to go).
# Beside each share: the processor seconds per minute of each side, the
# frames the pet window drew (as the X server counts its updates), and while
# hidden the window's moves (there should be none). An awake wisp starts
# something new every few seconds to a minute, an asleep one makes an idle
# move every 37 to 75 seconds: spans of a few minutes give fair averages, a
# single minute may catch little.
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
start_program_desktop "$tmp"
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
per_minute() { awk -v a="$1" -v b="$2" -v t="$ticks" -v s="$secs" 'BEGIN {printf "%.3f", (b - a) / t / s * 60}'; }
share() { awk -v a="$1" -v b="$2" -v t="$ticks" -v s="$secs" 'BEGIN {printf "%.3f %%", (b - a) / t / s * 100}'; }

# A start of the program with these pet settings (the welcome is done) and
# Do not disturb off, as users have the wisp; returns once the pet window
# shows.
start_program() {
  local pet="$1"
  printf '{"ui":{"welcome_done":true},"organizer":{"folder_language":"it"},"pet":%s}' "$pet" >"$data/config.json"
  printf '{"vitals":{"mood":60.0,"energy":100.0},"dnd":false,"saved_at":0}' >"$data/state.json"
  rm -rf "$data/logs"
  "$build/src/app/norvik" >/dev/null 2>&1 &
  norvik=$!
  w=""
  for _ in $(seq 600); do
    w="$(pet_window || true)"
    [ -n "$w" ] && xwininfo -id "$w" | grep -q IsViewable && break
    sleep 0.1
  done
  [ -n "$w" ] || { echo "idle_cpu: no pet window" >&2; exit 1; }
  task="$(engine_task)"
  # The other pages finish loading in the seconds after the start: that is
  # start-up work, not the cost of a resting pet.
  sleep 20
}

stop_program() {
  kill "$norvik" 2>/dev/null || true
  wait "$norvik" 2>/dev/null || true
  norvik=""
}

measure() {
  local label="$1"
  sleep "$((secs + 60))" & local sp=$!
  local n0 x0 s0 e0 w0
  n0="$(cpu_of "$norvik")"; x0="$(cpu_of "$xvfb")"; s0="$(cpu_of "$sp")"; e0="$(engine_cpu "$task")"; w0="$(web_cpu)"
  local -A each=()
  local p
  for p in $(descendants "$norvik"); do each[$p]="$(cpu_of "$p" 2>/dev/null || echo 0)"; done
  local frames
  frames="$("$build/bench/pet/pet_window_frames" "$w" "$secs")"
  local n1 x1 w1
  n1="$(cpu_of "$norvik")"; x1="$(cpu_of "$xvfb")"; w1="$(web_cpu)"
  printf '%s over %s s, share of one core:\n' "$label" "$secs"
  printf '  total %s: norvik %s (engine thread %s), web processes %s, X server %s; sleep %s\n' \
    "$(share 0 $((n1 - n0 + w1 - w0 + x1 - x0)))" "$(share "$n0" "$n1")" "$(share "$e0" "$(engine_cpu "$task")")" \
    "$(share "$w0" "$w1")" "$(share "$x0" "$x1")" "$(share "$s0" "$(cpu_of "$sp")")"
  # Processor seconds per minute, which a loaded machine changes less than shares.
  printf '  per minute: norvik %s s, web processes %s s, X server %s s\n' "$(per_minute "$n0" "$n1")" \
    "$(per_minute "$w0" "$w1")" "$(per_minute "$x0" "$x1")"
  printf '  pet window frames: %s (%s per second)\n' "$frames" "$(awk -v f="$frames" -v s="$secs" 'BEGIN {printf "%.2f", f / s}')"
  printf '  each:'
  for p in "${!each[@]}"; do
    printf ' %s %s' "$(cat "/proc/$p/comm" 2>/dev/null || echo ended)" "$(share "${each[$p]}" "$(cpu_of "$p" 2>/dev/null || echo "${each[$p]}")")"
  done
  printf '\n'
  kill "$sp" 2>/dev/null || true
}

printf 'load average at the start: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

# Awake: no night (start = end) and no sleep for an idle user.
start_program '{"sleep_idle_minutes":0,"night_start":"00:00","night_end":"00:00"}'
measure "wisp resting awake"

full_since="$(date +%s%N)"
"$build/tests/platform/norvik_x_window" norvik-bench-full 0 0 800 600 --fullscreen & client=$!
for _ in $(seq 3000); do xwininfo -id "$w" | grep -q "IsUnMapped" && break; sleep 0.02; done
hid_after="$(awk -v a="$full_since" -v b="$(date +%s%N)" 'BEGIN {printf "%.2f", (b - a) / 1e9}')"
xev -id "$w" -event structure >"$tmp/xev.txt" 2>/dev/null & xev_pid=$!
measure "wisp hidden for a full-screen program"
printf '  hidden %s s after the full-screen window came (bench/pet/fullscreen_hide.sh times it resting and walking)\n' \
  "$hid_after"
kill "$xev_pid" "$client" 2>/dev/null || true
wait "$client" 2>/dev/null || true
printf '  pet window moves while hidden: %s\n' "$(grep -c ConfigureNotify "$tmp/xev.txt" || true)"
# The page counts the frames drawn in the second after it hears it is hidden.
printf '  the page once hidden: %s\n' \
  "$(grep -ho 'zirla (wisp://visible).*' "$data"/logs/*.log 2>/dev/null | tail -n1 || true)"
stop_program

# Asleep: a night from an hour ago to three hours from now; it lies down
# where it stands, and sleeps ten seconds later.
night() { date -d "$1" +%H:%M; }
start_program "{\"night_start\":\"$(night '-1 hour')\",\"night_end\":\"$(night '+3 hours')\"}"
for _ in $(seq 600); do grep -qs 'zirla: si addormenta' "$data"/logs/*.log && break; sleep 0.1; done
sleep 2  # the blend into sleep
measure "wisp resting asleep"
stop_program
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
