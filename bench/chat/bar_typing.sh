#!/usr/bin/env bash
# From the chat shortcut to the chat bar on screen with the keys typed into it
# the moment it has the focus: the program on its own X server with a window
# manager and a compositing manager (as a desktop has), p50 and p99 of the
# openings after each run's first, and the openings whose typed text never
# showed. `load` busy processes (stress-ng) run beside it, as on a machine at
# work. Several builds of the program given at the end take turns.
#   bench/chat/bar_typing.sh [build dir] [openings] [load] [norvik...]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
openings="${2:-20}"
load="${3:-0}"
tmp="$(mktemp -d)"

source "$(dirname "$0")/../pet/desktop.sh"
start_loaded_desktop "$tmp" "$load"

export XDG_RUNTIME_DIR="$tmp/run" GDK_BACKEND=x11
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
programs=("${@:4}")
[ ${#programs[@]} -gt 0 ] || programs=("$build/src/app/norvik")
"$build/bench/chat/chat_bar_typing" "$tmp" "$openings" "${programs[@]}"
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
