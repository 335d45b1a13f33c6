#!/usr/bin/env bash
# How long a full-screen program waits for the wisp to leave: from the start
# of a full-screen window to the pet window's unmapping, as the X server
# reports it, beside the wisp at rest. Each round starts the program afresh
# with Do not disturb on, so that the wisp makes the same walk every time:
# from where it appears to its corner, some six seconds. Rounds alternate
# between the full-screen window coming during that walk (once the pet
# window has moved) and after it (the wisp still in its corner for 1.5 s);
# both are timed the same way. The pet's watch asks every 2 s, so either
# should be within about 2 s.
#   bench/pet/fullscreen_hide.sh [build dir] [rounds]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
rounds="${2:-10}"
tmp="$(mktemp -d)"

source "$(dirname "$0")/desktop.sh"
start_program_desktop "$tmp"
# Awake all along: no night and no sleep when the user is idle.
printf '{"ui":{"welcome_done":true},"organizer":{"folder_language":"it"},"pet":{"sleep_idle_minutes":0,"night_start":"00:00","night_end":"00:00"}}' >"$data/config.json"

shown() { xwininfo -id "$w" 2>/dev/null | grep -q IsViewable; }
pet_x() { xwininfo -id "$w" 2>/dev/null | awk '/Absolute upper-left X/ {print $4}'; }
# A fresh start, returned once the pet window shows.
start_program() {
  printf '{"vitals":{"mood":60.0,"energy":100.0},"dnd":true,"saved_at":0}' >"$data/state.json"
  "$build/src/app/norvik" >/dev/null 2>&1 &
  norvik=$!
  w=""
  for _ in $(seq 1200); do w="$(pet_window)"; [ -n "$w" ] && shown && return 0; sleep 0.05; done
  echo "fullscreen_hide: no pet window" >&2
  exit 1
}
stop_program() {
  kill "$norvik" 2>/dev/null || true
  wait "$norvik" 2>/dev/null || true
  norvik=""
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Until the wisp walks (its window moves) or rests in its corner (1600 - 120,
# still for 1.5 s), at most a minute.
wait_walking() {
  local before after end=$(( $(now_ms) + 60000 ))
  before="$(pet_x)"
  while [ "$(now_ms)" -lt "$end" ]; do
    sleep 0.05
    after="$(pet_x)"
    [ -n "$after" ] && [ "$after" != "$before" ] && return 0
    before="$after"
  done
  return 1
}
wait_resting() {
  local before still_since end=$(( $(now_ms) + 60000 ))
  before="$(pet_x)"; still_since="$(now_ms)"
  while [ "$(now_ms)" -lt "$end" ]; do
    sleep 0.1
    local after; after="$(pet_x)"
    if [ "$after" != "$before" ]; then before="$after"; still_since="$(now_ms)"; fi
    [ "$after" = 1480 ] && [ $(( $(now_ms) - still_since )) -ge 1500 ] && return 0
  done
  return 1
}
# One full-screen window: milliseconds until the pet window is unmapped.
hide_ms() {
  local t0; t0="$(now_ms)"
  "$build/tests/platform/norvik_x_window" norvik-bench-full 0 0 800 600 --fullscreen & client=$!
  local end=$(( t0 + 60000 ))
  while shown && [ "$(now_ms)" -lt "$end" ]; do sleep 0.02; done
  local ms=$(( $(now_ms) - t0 ))
  kill "$client" 2>/dev/null || true
  wait "$client" 2>/dev/null || true
  client=""
  for _ in $(seq 200); do shown && break; sleep 0.05; done
  echo "$ms"
}

printf 'load average at the start: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
resting=() walking=()
for i in $(seq "$rounds"); do
  start_program
  if [ $((i % 2)) -eq 1 ]; then
    if wait_walking; then
      walking+=("$(hide_ms)")
      printf '  round %d, walking: %s ms\n' "$i" "${walking[-1]}"
    else
      echo "  round $i: the wisp never walked" >&2
    fi
  else
    if wait_resting; then
      resting+=("$(hide_ms)")
      printf '  round %d, resting: %s ms\n' "$i" "${resting[-1]}"
    else
      echo "  round $i: the wisp never rested" >&2
    fi
  fi
  stop_program
done
summary() {
  local name="$1"; shift
  [ "$#" -gt 0 ] || { printf '  %-8s no rounds\n' "$name"; return; }
  printf '%s\n' "$@" | sort -n | awk -v n="$name" '{v[NR] = $1} END {
    printf "  %-8s p50 %6d  min %6d  max %6d ms  (%d rounds)\n", n, v[int((NR + 1) / 2)], v[1], v[NR], NR}'
}
printf 'full-screen window to the wisp hidden, %s alternating rounds\n' "$rounds"
summary resting "${resting[@]}"
summary walking "${walking[@]}"
if [ "${#resting[@]}" -gt 0 ] && [ "${#walking[@]}" -gt 0 ]; then
  r50="$(printf '%s\n' "${resting[@]}" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')"
  w50="$(printf '%s\n' "${walking[@]}" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')"
  printf '  ratio walking / resting: p50 %s\n' "$(awk -v a="$w50" -v b="$r50" 'BEGIN {printf "%.2f", a / b}')"
fi
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
