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
work="$(mktemp -d)"
xvfb= wm= comp= stress=
trap 'kill $stress $comp $wm 2>/dev/null || true; kill $xvfb 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
# The window manager has taken the screen once it names itself on the root.
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
if [ "$bare" = 0 ]; then
  xcompmgr >/dev/null 2>&1 &
  comp=$!
fi
if [ "$stress_n" -gt 0 ]; then
  stress-ng --cpu "$stress_n" --quiet >/dev/null 2>&1 &
  stress=$!
fi
composited=sì
[ "$bare" = 1 ] && composited=no
read -r one five fifteen rest </proc/loadavg
echo "carico all'inizio: $one $five $fifteen; compositore: $composited; stress-ng --cpu $stress_n"
NORVIK_TEST_DISPLAY="$DISPLAY" "$build/bench/desktop/bench_shortcut_chat" "$rounds" --program "$build/src/app/norvik"
read -r one five fifteen rest </proc/loadavg
echo "carico alla fine: $one $five $fifteen"
