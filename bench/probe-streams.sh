# SPDX-License-Identifier: GPL-3.0-or-later
# The probe rig's streams and the cost of the processes around them, for
# bench/compare and bench/soak (sourced). Every wait polls with a deadline.

# poll SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds or
# SECONDS have passed; fails in the second case.
poll() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# sink_index NAME / source_index NAME: the server's index of a device.
sink_index() { pactl list short sinks | awk -v n="$1" '$2 == n { print $1 }'; }
source_index() { pactl list short sources | awk -v n="$1" '$2 == n { print $1 }'; }

# loop_connected: something records pmic.monitor and something plays to pspk.
loop_connected() {
  pactl list short source-outputs | awk -v s="$(source_index pmic.monitor)" '$2 == s { f = 1 } END { exit !f }' &&
    pactl list short sink-inputs | awk -v s="$(sink_index pspk)" '$2 == s { f = 1 } END { exit !f }'
}
loop_gone() { ! loop_connected; }

# start_pipe FIFO [SOURCE]: parec | pacat from SOURCE (pmic.monitor unless
# given) to pspk through the named pipe FIFO (made here), 2048-byte fragments
# on both ends (u8 mono 44100 Hz); their PIDs in pipe_pids. stop_pipe ends
# them and removes FIFO.
pipe_pids=() pipe_fifo=
start_pipe() {
  local format=(--raw --format=u8 --channels=1 --rate=44100)
  pipe_fifo=$1
  mkfifo "$pipe_fifo"
  parec --device="${2:-pmic.monitor}" --latency=2048 "${format[@]}" >"$pipe_fifo" &
  pipe_pids+=($!)
  pacat --playback --device=pspk --latency=2048 "${format[@]}" <"$pipe_fifo" &
  pipe_pids+=($!)
}
stop_pipe() {
  local pid
  for pid in "${pipe_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  pipe_pids=()
  [ -z "$pipe_fifo" ] || rm -f "$pipe_fifo"
  pipe_fifo=
}

# playing_into_pmic: the measuring tool's click train has started.
playing_into_pmic() {
  pactl list short sink-inputs | awk -v s="$(sink_index pmic)" '$2 == s { f = 1 } END { exit !f }'
}

# vm_rss_kb PID: resident memory of a process in kB.
vm_rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# cpu_ticks PID...: user plus system time of the processes so far, in clock ticks.
cpu_ticks() {
  local pid total=0 fields
  for pid in "$@"; do
    fields=$(sed 's/^.*) //' "/proc/$pid/stat")  # after the command name, field 3 comes first
    total=$((total + $(echo "$fields" | awk '{ print $12 + $13 }')))
  done
  echo "$total"
}

# wakeups PID...: context switches of every thread of the processes so far
# (each wake-up of a thread that slept is one).
wakeups() {
  local pid
  for pid in "$@"; do cat /proc/"$pid"/task/*/status; done |
    awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

# thread_stats PID: one line per thread of the process: its name, its user
# plus system time in clock ticks and its context switches so far (each
# wake-up of a thread that slept is one).
thread_stats() {
  local task
  for task in /proc/"$1"/task/*; do
    printf '%s %s %s %s\n' "${task##*/}" "$(tr ' ' _ <"$task/comm")" \
      "$(sed 's/^.*) //' "$task/stat" | awk '{ print $12 + $13 }')" \
      "$(awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n }' "$task/status")"
  done | sort
}

# thread_report BEFORE AFTER SECONDS: the threads' CPU in % of one core and
# wake-ups per second between two thread_stats, busiest first, idle ones left out.
thread_report() {
  join "$1" "$2" | awk -v w="$3" -v k="$(getconf CLK_TCK)" '{
      cpu = 100 * ($6 - $3) / k / w; wake = ($7 - $4) / w
      if (cpu > 0 || wake >= 1) printf "%.2f %s %.1f\n", cpu, $2, wake }' |
    sort -gr | awk '{ printf "  thread %-16s %5.2f %% of one core, %6.1f wake-ups/s\n", $2, $1, $3 }'
}

# thread_wakeups BEFORE AFTER SECONDS NAME: wake-ups per second of the
# threads called NAME between two thread_stats ("none" when there is none).
thread_wakeups() {
  join "$1" "$2" | awk -v w="$3" -v t="$4" '$2 == t { n += $7 - $4; f = 1 } END { if (f) printf "%.1f\n", n / w; else print "none" }'
}
