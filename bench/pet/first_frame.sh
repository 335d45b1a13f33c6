#!/usr/bin/env bash
# Start to first frame on its own X server with a window manager and a
# compositing manager (as a desktop has): the program's pet beside the shell
# alone showing its plain test page, in alternating runs.
#   bench/pet/first_frame.sh [build dir] [runs]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
runs="${2:-40}"
tmp="$(mktemp -d)"

display_file="$tmp/display"
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  kill "${wm:-}" "${comp:-}" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$display_file")"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 & wm=$!
xcompmgr >/dev/null 2>&1 & comp=$!

export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" GDK_BACKEND=x11
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$build/bench/pet/pet_first_frame_bench" "$build/src/app/norvik" "$build/bench/shell/shell_test_page_start" \
  "$tmp/shell-web" "$runs"
