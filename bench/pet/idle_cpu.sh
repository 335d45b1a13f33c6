#!/usr/bin/env bash
# What the wisp costs on a desktop, as a share of one core used by the
# program and its web processes (the X server and the compositing manager
# beside), each figure told apart by what the pet window did meanwhile
# (bench/pet/window_span.cpp): its moving seconds (the window moved) and its
# standing ones, with the frames the window drew. Spans of `seconds`:
#   at work:  Do not disturb off, as users have it, and the user at work:
#             the pointer goes somewhere else every 3 s. The wisp walks,
#             plays, hides at the screen's edges, watches the pointer and
#             rests in between;
#   resting:  the same program once the user has left it: a minute after
#             the pointer's last move the wisp only sits or lies. The span
#             starts once it is on the floor and its window has stood still
#             for 10 s (whatever it was doing has ended);
#   plain:    an independent plain WebKitGTK window of the pet window's
#             size playing a CSS animation (bench/pet/plain_webkit_window.cpp),
#             walking at 80 px/s, then standing (a minute each): the
#             like-for-like of the pet's moving and standing seconds;
# in rounds that alternate which side goes first, so that the machine's load
# weighs on both alike. Then, once:
#   hidden:   hidden for a full-screen program (with the time the full-screen
#             window waited for it to go, and the window's moves meanwhile:
#             there should be none);
#   asleep:   night hours around the present time, lying asleep where it lay
#             down.
# The summary gives the median and the p99 of each figure over the rounds,
# and, round by round, the pet's moving seconds against the plain walking
# window (below 1 the pet costs less). An awake wisp starts something new
# every few seconds to a minute and a resting one makes an idle move every 25
# to 50 s: spans of a few minutes give fair averages.
#   bench/pet/idle_cpu.sh [build dir] [seconds] [rounds] [still]
# With "still" the installed skin is the shipped one with every animation's
# keyframes made equal, so whatever the page still draws is its own work and
# not the skin's motion.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
secs="${2:-180}"
rounds=3
still=""
for arg in "${@:3}"; do
  case "$arg" in
    still) still=still ;;
    *) rounds="$arg" ;;
  esac
done
plain_secs=60
tmp="$(mktemp -d)"
figures="$tmp/figures"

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

load() { cut -d' ' -f1-3 /proc/loadavg; }
now_s() { date +%s; }
window_x() { xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {print x "," $4}'; }

# `label` over `seconds` for `window`; the pet's figures are the program
# alone, its web processes (every descendant) and the X side.
span() {
  local label="$1" window="$2" seconds="$3" out="$tmp/span"; shift 3
  "$build/bench/pet/pet_window_span" "$window" "$seconds" "$@" >"$out"
  printf '%s over %s s (load %s), share of one core:\n' "$label" "$seconds" "$(load)"
  sed 's/^/  /' "$out"
}
# The processes' share of a kind of seconds in the last span: the first
# groups named (all but the X side), "-" when there were none of them.
share_of() {
  awk -v kind="$1" '$1 == kind { if ($2 < 1) { print "-"; exit } s = 0; for (i = 6; i < NF && $i !~ /\/s$/; i += 2) if ($i != "xserver") s += $(i + 1); printf "%.3f\n", s; exit }' "$tmp/span"
}
seconds_of() { awk -v kind="$1" '$1 == kind { print $2; exit }' "$tmp/span"; }
note() { [ "$3" = "-" ] || echo "$1 $2 $3" >>"$figures"; }

# A start of the program with these pet settings (the welcome is done) and
# Do not disturb off, as users have the wisp; returns once the pet window
# shows and the other pages have loaded.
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
  # The other pages finish loading in the seconds after the start: that is
  # start-up work, not the cost of the pet.
  sleep 20
}
stop_program() {
  kill "$norvik" 2>/dev/null || true
  wait "$norvik" 2>/dev/null || true
  norvik=""
}
program_span() { span "$1" "$w" "$2" "norvik=self:$norvik" "web=below:$norvik" "xserver=$xvfb${comp:+,$comp}"; }

# The user at work: the pointer goes somewhere else every 3 s.
at_work() {
  while :; do
    xdotool mousemove $((RANDOM % 1600)) $((RANDOM % 900)) 2>/dev/null || true
    sleep 3
  done
}

# A minute after the pointer's last move, and until the wisp is on the
# floor with its window still for 10 s (at most five minutes more).
wait_resting() {
  local left_at="$1" before after still_since end
  while [ $(( $(now_s) - left_at )) -lt 62 ]; do sleep 1; done
  end=$(( $(now_s) + 300 ))
  before="$(window_x "$w")"; still_since="$(now_s)"
  while [ "$(now_s)" -lt "$end" ]; do
    sleep 1
    after="$(window_x "$w")"
    if [ "$after" != "$before" ]; then before="$after"; still_since="$(now_s)"; fi
    local place; place="$(grep -ho 'place [A-Za-z]*' "$data"/logs/*.log 2>/dev/null | tail -n1 || true)"
    [ $(( $(now_s) - still_since )) -ge 10 ] && { [ -z "$place" ] || [ "$place" = "place Ground" ]; } && return 0
  done
  echo "idle_cpu: the wisp did not settle within five minutes" >&2
}

pet_round() {
  local round="$1"
  start_program '{"sleep_idle_minutes":0,"night_start":"00:00","night_end":"00:00"}'
  at_work & local mover=$!
  program_span "round $round, wisp with the user at work" "$secs"
  kill "$mover"; wait "$mover" 2>/dev/null || true
  local left_at; left_at="$(now_s)"
  note work-moving "$round" "$(share_of moving)"
  note work-standing "$round" "$(share_of standing)"
  note work-moving-seconds "$round" "$(seconds_of moving)"
  wait_resting "$left_at"
  program_span "round $round, wisp resting, the user away" "$secs"
  note resting "$round" "$(share_of standing)"
  note resting-moving-seconds "$round" "$(seconds_of moving)"
}

plain_span() {
  local label="$1"; shift
  "$build/bench/pet/plain_webkit_window" --animated "$@" >/dev/null 2>&1 & local plain=$!
  local pw=""
  for _ in $(seq 300); do
    pw="$(xwininfo -root -tree 2>/dev/null | awk '/"plain WebKitGTK window"/ && /120x150/ {print $1; exit}' || true)"
    [ -n "$pw" ] && xwininfo -id "$pw" | grep -q IsViewable && break
    sleep 0.1
  done
  [ -n "$pw" ] || { echo "idle_cpu: no plain window" >&2; exit 1; }
  sleep 5
  span "$label" "$pw" "$plain_secs" "plain=$plain" "xserver=$xvfb${comp:+,$comp}"
  kill "$plain"; wait "$plain" 2>/dev/null || true
}

plain_round() {
  local round="$1"
  plain_span "round $round, plain WebKitGTK window walking at 80 px/s" --walk 80
  note plain-walking "$round" "$(share_of moving)"
  plain_span "round $round, plain WebKitGTK window standing" --walk 0
  note plain-standing "$round" "$(share_of standing)"
}

printf 'load average at the start: %s\n' "$(load)"
: >"$figures"
for round in $(seq "$rounds"); do
  if [ $((round % 2)) = 1 ]; then pet_round "$round"; plain_round "$round"
  else plain_round "$round"; pet_round "$round"; fi
  [ "$round" = "$rounds" ] || stop_program
done

# Hidden, after the last round's rest.
full_since="$(date +%s%N)"
"$build/tests/platform/norvik_x_window" norvik-bench-full 0 0 800 600 --fullscreen & client=$!
for _ in $(seq 3000); do xwininfo -id "$w" | grep -q "IsUnMapped" && break; sleep 0.02; done
hid_after="$(awk -v a="$full_since" -v b="$(date +%s%N)" 'BEGIN {printf "%.2f", (b - a) / 1e9}')"
xev -id "$w" -event structure >"$tmp/xev.txt" 2>/dev/null & xev_pid=$!
program_span "wisp hidden for a full-screen program" "$secs"
note hidden 1 "$(share_of hidden)"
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
program_span "wisp asleep" "$secs"
note asleep 1 "$(share_of standing)"
stop_program
printf 'load average at the end: %s\n' "$(load)"

# The pet's moving seconds against the plain walking window, round by round.
awk '$1 == "work-moving" {m[$2] = $3} $1 == "plain-walking" {p[$2] = $3}
     END {for (r in m) if (r in p && p[r] > 0) printf "moving-vs-plain-walking %s %.3f\n", r, m[r] / p[r]}' \
  "$figures" >>"$figures"
printf '\nsummary over %s rounds, share of one core by the program and its web processes (the plain window: its own processes), X side apart:\n' "$rounds"
printf '  %-34s %8s %8s   %s\n' figure median p99 rounds
for what in work-moving work-standing work-moving-seconds resting resting-moving-seconds plain-walking plain-standing \
  moving-vs-plain-walking hidden asleep; do
  grep "^$what " "$figures" | awk -v what="$what" '
    { v[++n] = $3; all = all " " $3 }
    END {
      if (n == 0) { printf "  %-34s %8s %8s\n", what, "-", "-"; exit }
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      p50 = v[int((n - 1) * 0.5 + 0.5) + 1]; p99 = v[int((n - 1) * 0.99 + 0.5) + 1]
      printf "  %-34s %8.3f %8.3f  %s\n", what, p50, p99, all
    }'
done
