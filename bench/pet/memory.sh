#!/usr/bin/env bash
# The memory of the program and of each of its processes over a working day's
# cycle: every cycle 3 to 5 documents (texts, notes, a PDF) dropped on the
# pet, the preview confirmed, one chat request; every third cycle the menu's
# undo, every fifth the settings opened and closed. Each minute it prints the
# proportional set size (PSS, MB) of the program, of each web process named
# by its page (wisp, bubble, ...; a page's process is named once it is seen
# open), the network process ("rete"), norvik-pdf and llama-server; at the
# end, for each, the least-squares slope after the first ten minutes in MB an
# hour. A process that levels off shows a slope near 0; one that keeps what
# each cycle leaves behind shows it as a straight line.
#   bench/pet/memory.sh [build dir] [minutes, 60] [seconds per cycle, 30]
# A shorter cycle (5 s) shows the same growth per cycle in less time.
# Runs on a desktop of its own (X server, window manager, compositing
# manager), with the tiny model and a fresh user.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
minutes="${2:-60}"
cycle="${3:-30}"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"

source "$(dirname "$0")/desktop.sh"
cleanup() {
  kill "${bus_pid:-}" 2>/dev/null || true
  stop_desktop
  rm -rf "$tmp"
}
trap cleanup EXIT
start_desktop "$tmp"

# The program's folder, as installed: the benchmark beside the PDF helper, a
# llama-server on one thread (the tiny model gains nothing from more) and the skin.
opt="$tmp/opt"
mkdir -p "$opt"
cp "$build/bench/pet/pet_memory_bench" "$build/src/app/norvik-pdf" "$opt/"
cp -r "$build/src/app/skin" "$opt/skin"
printf '#!/bin/sh\nexec %q "$@" -t 1 -tb 1\n' "$source_dir/binaries/llama-server" >"$opt/llama-server"
chmod +x "$opt/llama-server"

export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" LANG=it_IT.UTF-8 GDK_BACKEND=x11 NO_AT_BRIDGE=1
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
unset LANGUAGE LC_ALL LC_MESSAGES NORVIK_LOG WAYLAND_DISPLAY
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
data="$XDG_DATA_HOME/com.quarnet.norvik"
mkdir -p "$data/models"
"$build/tools/tiny_model/norvik_make_tiny_model" "$data/models/tiny.gguf" >/dev/null
size="$(stat -c %s "$data/models/tiny.gguf")"
# The welcome done, the tiny model chosen, files moved under one main folder,
# and the wisp awake whatever the hour and however long the pointer rests.
printf '{"ui":{"welcome_done":true},"hardware":{"model_proposed":true},"system":{"autostart_proposed":true},
"model":{"file_name":"tiny.gguf","size":%s},
"organizer":{"move_files":true,"destination_root":"%s","folder_language":"it"},
"pet":{"sleep_idle_minutes":0,"night_start":"00:00","night_end":"00:00"}}\n' \
  "$size" "$HOME/Riordinati" >"$data/config.json"

# A session bus of its own, so nothing is started on the machine's.
dbus-daemon --session --nofork --address="unix:path=$tmp/bus" >/dev/null 2>&1 & bus_pid=$!
for _ in $(seq 100); do [ -S "$tmp/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/bus"

printf 'load average at the start: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s minutes, a cycle every %s s\n' "$minutes" "$cycle"
# The engine's and the toolkit's own warnings go to a file, shown if the run fails.
if ! "$opt/pet_memory_bench" "$minutes" "$cycle" 2>"$tmp/stderr"; then
  tail -n 40 "$tmp/stderr"
  exit 1
fi
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
