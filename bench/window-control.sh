# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the real program's window on an X display with xdotool and reads
# its pixels back with xwd; sourced by bench/compare and bench/soak.
# The controls' client rectangles come from window-layout.sh, which the build
# writes beside the program (from app/window_layout.h): window_start reads it
# (or window_layout, for a program started otherwise), as
# place_NAME=(left top width height).
# Every wait polls a predicate with a deadline. Callers set `set -euo pipefail`.

source "$(dirname "${BASH_SOURCE[0]}")/probe-streams.sh"  # poll

app_pid= app_window=

# window_start PROGRAM LOG: starts the program in the folder of its manual
# (assets/) with its output in LOG, and waits until its window is mapped.
# window_layout FILE: reads the controls' rectangles (window-layout.sh).
window_layout() {
  [ -r "$1" ] || { echo "no window layout at $1; build the target quarvel again" >&2; return 1; }
  # shellcheck disable=SC1090
  source "$1"
}

window_start() {
  local program=$1 log=$2 assets
  window_layout "$(dirname "$program")/window-layout.sh" || return 1
  assets=$(cd "$(dirname "${BASH_SOURCE[0]}")/../assets" && pwd)
  (cd "$assets" && exec "$program") >"$log" 2>&1 &
  app_pid=$!
  app_window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app_pid" --name '^Quarvel Audio DSP$' |
    head -n 1) || true
  if [ -z "$app_window" ]; then
    echo "the program's window did not appear within 20 s; its output:" >&2
    cat "$log" >&2
    return 1
  fi
}

# window_stop: ends the program started by window_start, if it still runs.
window_stop() {
  [ -n "$app_pid" ] || return 0
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

window_click() { xdotool mousemove --window "$app_window" "$1" "$2" click 1; }

# window_pixel X Y: the colour of one client pixel as rrggbb.
window_pixel() {
  xwd -silent -id "$app_window" | python3 -c '
import struct, sys
data = sys.stdin.buffer.read()
h = struct.unpack(">25I", data[:100])
size, order, bpp, stride, ncolours = h[0], h[7], h[11], h[12], h[19]
x, y = int(sys.argv[1]), int(sys.argv[2])
at = size + 12 * ncolours + y * stride + x * bpp // 8
value = int.from_bytes(data[at:at + 4], "little" if order == 0 else "big")
print("%06x" % (value & 0xFFFFFF))' "$1" "$2"
}

# A pixel of a control, at (dx, dy) from its top left: at_x NAME DX, at_y NAME DY.
at_x() { local -n place="place_$1"; echo $((place[0] + $2)); }
at_y() { local -n place="place_$1"; echo $((place[1] + $2)); }

# The middle of a switch's glyph: white (ffffff) when on, grey (808080) when off.
switch_x() { at_x "RxSwitch$1" 9; }
switch_y() { at_y "RxSwitch$1" 8; }
switch_is() {  # switch_is N on|off, N of RxSwitchN
  local want=ffffff
  [ "$2" = on ] || want=808080
  [ "$(window_pixel "$(switch_x "$1")" "$(switch_y "$1")")" = "$want" ]
}

# set_switch N on|off: clicks RxSwitchN when it is not in that state yet and
# waits until the window shows the state.
set_switch() {
  switch_is "$1" "$2" && return 0
  window_click "$(switch_x "$1")" "$(switch_y "$1")"
  poll 5 switch_is "$1" "$2" || { echo "RxSwitch$1 did not turn $2" >&2; return 1; }
}

# The scope box's middle turns navy once processed blocks are drawn.
scope_drawing() { [ "$(window_pixel "$(at_x PaintBox1 100)" "$(at_y PaintBox1 40)")" = 000080 ]; }

# start_audio: clicks Start and waits until the scope shows blocks arriving.
start_audio() {
  window_click "$(at_x BitBtn1 37)" "$(at_y BitBtn1 12)"
  poll 10 scope_drawing || { echo "no block reached the scope within 10 s of Start" >&2; return 1; }
}
