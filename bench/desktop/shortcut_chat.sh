#!/usr/bin/env bash
# The chat shortcut's bench on a desktop of its own (an X server with a window
# manager, and a compositing manager unless --bare), the load average written
# before and after.
#   bench/desktop/shortcut_chat.sh [build dir] [rounds] [--bare] [--stress N]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
rounds="${2:-100}"
shift $(( $# >= 2 ? 2 : $# ))
bare=0 stress_n=0
while [ $# -gt 0 ]; do
  case "$1" in
    --bare) bare=1 ;;
    --stress) stress_n="$2"; shift ;;
  esac
  shift
done
. "$here/../pet/desktop.sh"
work="$(mktemp -d)"
trap 'kill ${stress:-} 2>/dev/null || true; stop_desktop; rm -rf "$work"' EXIT
start_desktop "$work"
[ "$bare" = 1 ] && kill "$comp" && comp=
stress=
if [ "$stress_n" -gt 0 ]; then
  stress-ng --cpu "$stress_n" --quiet >/dev/null 2>&1 &
  stress=$!
fi
echo "carico all'inizio: $(cut -d' ' -f1-3 /proc/loadavg); compositore: $([ "$bare" = 1 ] && echo no || echo sì); stress-ng --cpu $stress_n"
NORVIK_TEST_DISPLAY="$DISPLAY" "$build/bench/desktop/bench_shortcut_chat" "$rounds" --program "$build/src/app/norvik"
echo "carico alla fine: $(cut -d' ' -f1-3 /proc/loadavg)"
