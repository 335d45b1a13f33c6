#!/usr/bin/env bash
# Start to first frame on its own X server with a window manager and a
# compositing manager (as a desktop has): the program's pet beside the shell
# alone showing its plain test page and beside an independent plain
# WebKitGTK window showing the same square (WebKitGTK with its own defaults,
# none of our code), in alternating runs, and the phases of the program's
# start as it logs them.
# Another build of the program, when given, takes its turn beside them.
#   bench/pet/first_frame.sh [build dir] [runs] [another norvik build]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
runs="${2:-40}"
tmp="$(mktemp -d)"

source "$(dirname "$0")/desktop.sh"
cleanup() {
  stop_desktop
  rm -rf "$tmp"
}
trap cleanup EXIT
start_desktop "$tmp"

export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" GDK_BACKEND=x11
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# An everyday start: the welcome is done (a first start also opens the
# welcome window beside the pet).
data="$HOME/.local/share/com.quarnet.norvik"
mkdir -p "$data"
printf '{"ui":{"welcome_done":true},"organizer":{"folder_language":"it"}}' >"$data/config.json"
printf 'load average at the start: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/pet/pet_first_frame_bench" "$build/src/app/norvik" "$build/bench/shell/shell_test_page_start" \
  "$tmp/shell-web" "$build/bench/pet/plain_webkit_window" "$runs" \
  "$HOME/.local/share/com.quarnet.norvik/logs/norvik.log" ${3:+"$(realpath "$3")"}
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
