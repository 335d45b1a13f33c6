# Sourced by the pet benchmarks: a desktop of its own for the program, an X
# server with a window manager and a compositing manager (as a user's desktop
# has, and without which the pet's windows cannot be see-through).
#   start_desktop <folder for the display number>; ...; stop_desktop

start_desktop() {
  local display_file="$1/display"
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$display_file")"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 & wm=$!
  xcompmgr >/dev/null 2>&1 & comp=$!
}

stop_desktop() {
  kill "${wm:-}" "${comp:-}" 2>/dev/null || true
  kill "${xvfb:-}" 2>/dev/null || true
}
