#!/usr/bin/env bash
# Start to first frame on its own X server with a window manager and a
# compositing manager (as a desktop has): the program's pet beside the shell
# alone showing its plain test page, in alternating runs.
#   bench/pet/first_frame.sh [build dir] [runs]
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
"$build/bench/pet/pet_first_frame_bench" "$build/src/app/norvik" "$build/bench/shell/shell_test_page_start" \
  "$tmp/shell-web" "$runs"
