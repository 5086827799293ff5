#!/usr/bin/env bash
# What the tray costs, measured the same way for Kelvora and for two other tray programs when they are installed
# (nextcloud, syncthingtray; never a dependency of Kelvora): resident memory and CPU time while idle in the tray
# (Kelvora: recording), the time from a click on the tray icon to the first changed pixels of the window it opens
# (first open, then the median of later opens), and resident memory with that window open.
#
#   scripts/desktop-session.sh bench/tray/tray_open.sh [BUILD_DIR]
#
# IDLE_SECONDS (default 150) sets how long the CPU time is taken over; it is scaled to an hour.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
idle=${IDLE_SECONDS:-150}
probe="$root/bench/tray/frame_probe.py"
ticks=$(getconf CLK_TCK)

panel() { xwininfo -root -tree | awk '/\("panel" "trayer"\)/ { print $1; exit }'; }
icons() { xwininfo -children -id "$(panel)" | awk '/children:/ { on = 1; next } on && $1 ~ /^0x/ && !/ 1x1\+/ { print $1 }'; }
rss_mb() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure NAME PREPARE COMMAND…: PREPARE runs once the icon is there (e.g. starting to record).
measure() {
  local name=$1 prepare=$2
  shift 2
  local before
  before=$(icons | sort)
  "$@" >"/tmp/tray-bench-$name.log" 2>&1 &
  local pid=$!
  local icon=""
  for _ in $(seq 200); do
    icon=$(comm -13 <(echo "$before") <(icons | sort) | head -n1)
    [ -n "$icon" ] && break
    sleep 0.1
  done
  if [ -z "$icon" ]; then
    echo "$name: no tray icon appeared (log: /tmp/tray-bench-$name.log)"
    kill "$pid" 2>/dev/null || true
    return
  fi
  sleep 5
  $prepare
  local info x y w h
  info=$(xwininfo -id "$icon")
  x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
  w=$(awk '/Width:/ { print $2 }' <<<"$info")
  h=$(awk '/Height:/ { print $2 }' <<<"$info")
  local cx=$((x + w / 2)) cy=$((y + h / 2))
  # The whole screen below the tray: wherever the program opens its window.
  local sw sh
  read -r sw sh < <(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
  local rx=0 ry=$((y + h)) rw=$sw rh=$((sh - y - h))

  local rss_idle c0 c1
  rss_idle=$(rss_mb "$pid")
  c0=$(cpu_ticks "$pid")
  sleep "$idle"
  c1=$(cpu_ticks "$pid")
  local cpu_hour
  cpu_hour=$(awk -v d=$((c1 - c0)) -v t="$ticks" -v s="$idle" 'BEGIN { printf "%.2f", d / t / s * 3600 }')

  local first later=() rss_open
  first=$("$probe" "$cx" "$cy" "$rx" "$ry" "$rw" "$rh" 5000)
  sleep 2
  rss_open=$(rss_mb "$pid")
  for _ in 1 2 3 4 5; do
    close_window
    sleep 1.5
    later+=("$("$probe" "$cx" "$cy" "$rx" "$ry" "$rw" "$rh" 5000)")
    sleep 1.5
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  printf '%-14s idle RSS %6s MB  CPU %5s s/h  first open %7s ms  later opens %7s ms (%s)  RSS open %6s MB\n' \
    "$name" "$rss_idle" "$cpu_hour" "$first" "$(printf '%s\n' "${later[@]}" | grep -v timeout | median)" \
    "${later[*]}" "$rss_open"
}

# Escape, then a click on the bare desktop: what closes a popup window, whichever kind it is.
close_window() {
  xdotool key Escape
  sleep 0.3
  xdotool mousemove 5 "$(($(xwininfo -root | awk '/Height:/ { print $2 }') - 5))" click 1
}

kelvora_record() { "$build/bin/kelvora" start >/dev/null; }
nothing() { :; }

# Kelvora signed in (a local session token, no service) and recording, as a person would leave it.
"$root/bench/tray/sign_in.sh" bench-user
measure kelvora kelvora_record "$build/bin/kelvora"
command -v nextcloud >/dev/null && measure nextcloud nothing nextcloud --background
command -v syncthingtray >/dev/null && measure syncthingtray nothing syncthingtray
exit 0
