#!/usr/bin/env bash
# The first drawing of a skin at every bound (bench/pet/bound_skin.cpp)
# beside the shipped skin's, in the real program at the pet's largest size
# on a desktop of its own with `load` busy processes beside it, the two in
# alternating runs. The figure is the one the program logs: from the skin
# handed to the page to the page's first frame with it. A text size in dots
# per inch may be given: at 144 the pages are zoomed by 1.5, and the
# drawings painted on 2.25 times the pixels.
#   bench/pet/bound_skin.sh [build dir] [runs] [load] [dpi]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
runs="${2:-5}"
load="${3:-8}"
dpi="${4:-96}"
tmp="$(mktemp -d)"

source "$(dirname "$0")/desktop.sh"
start_loaded_desktop "$tmp" "$load"
if [ "$dpi" != 96 ]; then xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi: $dpi"; fi
"$build/bench/pet/pet_bound_skin" "$build/src/app/skin" "$tmp/bound"

# One start with the given skin installed (none: the shipped one); prints
# the first drawing's milliseconds, or "mai" when it did not come in 5 minutes.
first_drawing() {
  local home="$tmp/home" norvik
  rm -rf "$home" && mkdir -p "$home/run" && chmod 700 "$home/run"
  local data="$home/.local/share/com.quarnet.norvik"
  mkdir -p "$data"
  printf '{"ui":{"welcome_done":true},"organizer":{"folder_language":"it"},"pet":{"size":"grande"}}' \
    >"$data/config.json"
  if [ -n "$1" ]; then cp -r "$1" "$data/skin"; fi
  HOME="$home" XDG_RUNTIME_DIR="$home/run" GDK_BACKEND=x11 "$build/src/app/norvik" >/dev/null 2>&1 &
  norvik=$!
  local log="$data/logs/norvik.log" ms=""
  for _ in $(seq 3000); do
    ms="$(grep -oP 'primo disegno della skin dopo \K[0-9]+' "$log" 2>/dev/null | head -n1 || true)"
    [ -n "$ms" ] && break
    grep -q 'non si è disegnata' "$log" 2>/dev/null && break
    sleep 0.1
  done
  kill "$norvik" 2>/dev/null || true
  wait "$norvik" 2>/dev/null || true
  echo "${ms:-mai}"
}

shipped=() bound=()
for run in $(seq "$runs"); do
  if [ $((run % 2)) -eq 1 ]; then
    shipped+=("$(first_drawing "")"); bound+=("$(first_drawing "$tmp/bound")")
  else
    bound+=("$(first_drawing "$tmp/bound")"); shipped+=("$(first_drawing "")")
  fi
  printf 'run %d: shipped skin %s ms, skin at every bound %s ms\n' "$run" "${shipped[-1]}" "${bound[-1]}"
done
summary() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {printf "median %s ms, most %s ms", v[int((NR+1)/2)], v[NR]}'; }
printf 'shipped skin: %s\nskin at every bound: %s\n' "$(summary "${shipped[@]}")" "$(summary "${bound[@]}")"
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
