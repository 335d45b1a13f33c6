# Sourced by the pet benchmarks: a desktop of its own for the program, an X
# server with a window manager and a compositing manager (as most users'
# desktops have; without one the pet's windows are cut to their drawing).
# NORVIK_BENCH_DESKTOP=bare leaves the compositing manager out.
#   start_desktop <folder for the display number>; ...; stop_desktop

start_desktop() {
  local display_file="$1/display"
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$display_file")"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 & wm=$!
  [ "${NORVIK_BENCH_DESKTOP:-}" = bare ] || { xcompmgr >/dev/null 2>&1 & comp=$!; }
}

stop_desktop() {
  kill "${wm:-}" "${comp:-}" 2>/dev/null || true
  kill "${xvfb:-}" 2>/dev/null || true
}

# The same desktop with `load` busy processes (stress-ng) beside it, as on a
# machine at work; at the script's end both go, and the folder with them.
#   start_loaded_desktop <folder> <load>
start_loaded_desktop() {
  stress=
  trap "stop_loaded_desktop '$1'" EXIT
  start_desktop "$1"
  if [ "$2" -gt 0 ]; then
    stress-ng --cpu "$2" --quiet >/dev/null 2>&1 &
    stress=$!
  fi
  printf 'load average at the start: %s; busy processes beside it: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)" "$2"
}

stop_loaded_desktop() {
  [ -n "${stress:-}" ] && kill "$stress" 2>/dev/null || true
  stop_desktop
  rm -rf "$1"
}

# The same desktop for a program the script starts, with a home of its own
# under the folder: HOME and XDG_RUNTIME_DIR there, $data the program's data
# folder. At the script's end the program ($norvik), what the script started
# beside it ($client, $xev_pid), the desktop and the folder go.
#   start_program_desktop <folder>
start_program_desktop() {
  trap "stop_program_desktop '$1'" EXIT
  start_desktop "$1"
  export HOME="$1/home" XDG_RUNTIME_DIR="$1/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  data="$HOME/.local/share/com.quarnet.norvik"
  mkdir -p "$data"
}

stop_program_desktop() {
  kill "${norvik:-}" "${client:-}" "${xev_pid:-}" 2>/dev/null || true
  wait "${norvik:-}" 2>/dev/null || true
  stop_desktop
  rm -rf "$1"
}

# The started program's pet window, by its name and its size at rest; the
# tree walk fails now and then while windows come and go: asked again.
pet_window() {
  xwininfo -root -tree 2>/dev/null | awk '!found && /"Norvik": \("norvik" "Norvik"\)/ && /120x150/ {print $1; found = 1}' || true
}
