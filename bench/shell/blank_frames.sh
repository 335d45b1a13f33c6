#!/usr/bin/env bash
# Whether a first start shows its welcome window blank before its page: the
# program started afresh on its own X server with a window manager and a
# compositing manager (as a desktop has), the window's area read back from the
# screen over and over from the start until the page has stayed on it; a
# sample of one colour over the whole window is a flash the user sees.
# `load` busy processes (stress-ng) run beside it, as on a machine at work.
# Several builds of the program given at the end take turns, run by run.
#   bench/shell/blank_frames.sh [build dir] [runs] [load] [norvik...]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
runs="${2:-10}"
load="${3:-0}"
tmp="$(mktemp -d)"

source "$(dirname "$0")/../pet/desktop.sh"
start_loaded_desktop "$tmp" "$load"

export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" GDK_BACKEND=x11
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
status=0
programs=("${@:4}")
[ ${#programs[@]} -gt 0 ] || programs=("$build/src/app/norvik")
"$build/bench/shell/shell_blank_frames" "$HOME" "$runs" "${programs[@]}" || status=$?
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
