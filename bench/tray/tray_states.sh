#!/usr/bin/env bash
# What a tray program costs a laptop battery, for several programs side by side in one private desktop: CPU time
# and wake-ups in three states of a person's day, resident memory, and how fast its window opens.
#
#   scripts/desktop-session.sh bench/tray/tray_states.sh NAME=COMMAND…
#   e.g. … tray_states.sh before=/tmp/main/bin/kelvora after=build/bin/kelvora syncthingtray=syncthingtray
#
# A Kelvora (a COMMAND running bin/kelvora) is signed in to the local stand-in service and set recording.
# The states, STATE_SECONDS each (default 300), with every program running at once and settled for SETTLE_SECONDS
# (default 60) after its start:
#   present    a window in front, the pointer moved by one pixel every 20 s, nothing else changing
#   switching  two windows brought to the front in turn every 5 s, the pointer moved every 20 s
#   away       no input at all, measured from 70 s after the last input (the away stretch has begun)
# CPU is the time on CPU of all threads (/proc/PID/task/*/schedstat), scaled to an hour; wake-ups are the times
# the threads were put on a CPU (its run count), per minute. Opens are the time from a click on the tray icon to
# the first changed pixels below the icon: "first ever" in a fresh home (empty caches), "warm first" in a process
# that ran the states (caches warm), then the median of five later opens. RSS is taken before and with the window
# open. Each program keeps its own home, so two Kelvoras do not share an instance, a history or a cache.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
probe="$root/bench/tray/frame_probe.py"
state_seconds=${STATE_SECONDS:-300}
settle_seconds=${SETTLE_SECONDS:-60}
work=$(mktemp -d /tmp/tray-states.XXXXXX)

names=()
commands=()
for spec in "$@"; do
  names+=("${spec%%=*}")
  commands+=("${spec#*=}")
done
[ ${#names[@]} -gt 0 ] || { echo "usage: $0 NAME=COMMAND…" >&2; exit 2; }

panel() { xwininfo -root -tree | awk '/\("panel" "trayer"\)/ { print $1; exit }'; }
icons() { xwininfo -children -id "$(panel)" | awk '/children:/ { on = 1; next } on && $1 ~ /^0x/ && !/ 1x1\+/ { print $1 }'; }
rss_mb() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
# Nanoseconds on CPU and run count, summed over the threads.
sched() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ ns += $1; runs += $3 } END { print ns, runs }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
screen_height() { xwininfo -root | awk '/Height:/ { print $2 }'; }

# env_of NAME: the environment of NAME's own home, for env(1), which then runs the command under its own pid.
env_of() {
  local home=$work/home-$1
  mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/run"
  chmod 700 "$home/run"
  echo "HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache" \
    "XDG_RUNTIME_DIR=$home/run"
}

declare -A pid icon
# start NAME COMMAND: starts it and finds its tray icon.
start() {
  local name=$1 command=$2 before
  before=$(icons | sort)
  # shellcheck disable=SC2046,SC2086 # the environment and the command are words
  env $(env_of "$name") $command >"$work/$name.log" 2>&1 &
  pid[$name]=$!
  icon[$name]=""
  for _ in $(seq 200); do
    icon[$name]=$(comm -13 <(echo "$before") <(icons | sort) | head -n1)
    [ -n "${icon[$name]}" ] && break
    sleep 0.1
  done
  [ -n "${icon[$name]}" ] || { echo "$name: no tray icon appeared (log: $work/$name.log)" >&2; exit 1; }
  if [[ $name == kelvora* || $command == *kelvora* ]]; then
    sleep 2
    # shellcheck disable=SC2046
    env $(env_of "$name") "${command%% *}" start >/dev/null
  fi
}
stop() { [ -n "${pid[$1]:-}" ] || return 0; kill "${pid[$1]}" 2>/dev/null || true; wait "${pid[$1]}" 2>/dev/null || true; }

# open NAME: milliseconds from a click on its icon to changed pixels below its icon.
open() {
  local info x y w h sw
  info=$(xwininfo -id "${icon[$1]}")
  x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
  w=$(awk '/Width:/ { print $2 }' <<<"$info")
  h=$(awk '/Height:/ { print $2 }' <<<"$info")
  # The region watched is a column 9 pixels wide under the icon, down to the bottom of the screen: a window that
  # opens from the icon covers it, and grabbing it takes about 0.1 ms (the whole area below the tray, 4 ms a grab,
  # made the probe itself the larger part of a fast open).
  "$probe" $((x + w / 2)) $((y + h / 2)) $((x + w / 2 - 4)) $((y + h)) 9 $(($(screen_height) - y - h)) 5000
}
# Escape, then a click on the bare desktop: what closes a popup window, whichever kind it is.
close_window() {
  xdotool key Escape
  sleep 0.3
  xdotool mousemove 5 $(($(screen_height) - 5)) click 1
  sleep 1.5
}
later_opens() {
  local opens=()
  for _ in 1 2 3 4 5; do
    close_window
    opens+=("$(open "$1")")
    sleep 1
  done
  close_window
  printf '%s\n' "${opens[@]}" | grep -v timeout | median
}

devservice=""
# Two windows to keep in front and to switch between.
xmessage -title "Bench window A" -geometry 400x200+50+100 "A" &
window_a_pid=$!
xmessage -title "Bench window B" -geometry 400x200+500+100 "B" &
window_b_pid=$!
trap 'for n in "${names[@]}"; do stop "$n"; done; kill $window_a_pid $window_b_pid $devservice 2>/dev/null || true' EXIT
window_a=$(xdotool search --sync --name '^Bench window A$' | head -n1)
window_b=$(xdotool search --sync --name '^Bench window B$' | head -n1)

# Kelvoras talk to the local stand-in of the web service (BUILD_DIR's, default build/); one session token serves
# every Kelvora home.
# shellcheck source=stand_in.sh
. "$root/bench/tray/stand_in.sh"
start_stand_in "${BUILD_DIR:-$root/build}" "$work/devservice.log" bench@example.test

echo "== first ever opens (fresh homes) =="
declare -A cold cold_later
for i in "${!names[@]}"; do
  n=${names[$i]}
  start "$n" "${commands[$i]}"
  sleep 8
  cold[$n]=$(open "$n")
  cold_later[$n]=$(later_opens "$n")
  stop "$n"
  printf '%-14s first ever %7s ms  later %7s ms\n' "$n" "${cold[$n]}" "${cold_later[$n]}"
done

echo "== states, ${state_seconds} s each, all programs at once (warm caches) =="
for i in "${!names[@]}"; do start "${names[$i]}" "${commands[$i]}"; done
# Settled: what a program does once after its start (loading, first syncs, connections closing) is no state of the day.
sleep "$settle_seconds"

pointer_step=1
nudge() { xdotool mousemove_relative -- "$pointer_step" 0; pointer_step=$((-pointer_step)); }
declare -A cpu_result wake_result
# measure STATE ACTION_EVERY_SECOND: runs the state, ACTION gets the elapsed seconds.
measure() {
  local state=$1 action=$2 n
  declare -A ns0 runs0
  for n in "${names[@]}"; do read -r ns0[$n] runs0[$n] < <(sched "${pid[$n]}"); done
  local started=$SECONDS
  while [ $((SECONDS - started)) -lt "$state_seconds" ]; do
    "$action" $((SECONDS - started))
    sleep 1
  done
  local elapsed=$((SECONDS - started)) ns1 runs1
  for n in "${names[@]}"; do
    read -r ns1 runs1 < <(sched "${pid[$n]}")
    cpu_result[$state.$n]=$(awk -v d=$((ns1 - ns0[$n])) -v s="$elapsed" 'BEGIN { printf "%.3f", d / 1e9 / s * 3600 }')
    wake_result[$state.$n]=$(awk -v d=$((runs1 - runs0[$n])) -v s="$elapsed" 'BEGIN { printf "%.1f", d / s * 60 }')
  done
}
present() { (($1 % 20 == 0)) && nudge || true; }
switching() {
  (($1 % 20 == 0)) && nudge
  if (($1 % 5 == 0)); then
    if (($1 / 5 % 2)); then xdotool windowactivate "$window_b"; else xdotool windowactivate "$window_a"; fi
  fi
  true
}
nothing() { true; }

xdotool windowactivate --sync "$window_a"
measure present present
measure switching switching
xdotool windowactivate --sync "$window_a"
sleep 70
measure away nothing

declare -A rss_idle rss_open warm warm_later
for n in "${names[@]}"; do rss_idle[$n]=$(rss_mb "${pid[$n]}"); done
nudge
for n in "${names[@]}"; do
  sleep 2
  warm[$n]=$(open "$n")
  sleep 2
  rss_open[$n]=$(rss_mb "${pid[$n]}")
  warm_later[$n]=$(later_opens "$n")
done

echo
printf '%-14s %11s %11s %11s %11s %11s %11s %9s %9s %9s %9s %9s\n' program "present s/h" "wake/min" \
  "switch s/h" "wake/min" "away s/h" "wake/min" "RSS MB" "RSS open" "1st ever" "warm 1st" "later"
for n in "${names[@]}"; do
  printf '%-14s %11s %11s %11s %11s %11s %11s %9s %9s %9s %9s %9s\n' "$n" \
    "${cpu_result[present.$n]}" "${wake_result[present.$n]}" "${cpu_result[switching.$n]}" \
    "${wake_result[switching.$n]}" "${cpu_result[away.$n]}" "${wake_result[away.$n]}" \
    "${rss_idle[$n]}" "${rss_open[$n]}" "${cold[$n]}" "${warm[$n]}" "${warm_later[$n]}"
done
echo "opens in ms (median of five for later); load: $(cut -d' ' -f1-3 /proc/loadavg); logs: $work"
