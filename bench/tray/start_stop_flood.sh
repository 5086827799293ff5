#!/usr/bin/env bash
# Start and stop a signed-in, running Kelvora through its command line CYCLES times (default 10000), as a script or
# a flood of requests would, and report the wall time, the tray program's CPU time and the segments written.
#
#   scripts/desktop-session.sh bench/tray/start_stop_flood.sh [--socket] [CYCLES]
#
# --socket sends the requests on one connection to the control channel, each after the last one's answer, as a
# program driving Kelvora would: the figures are then Kelvora's own, without starting the command line 2×CYCLES times.
#
# PERF_DATA=FILE records where the tray program spends its time during the flood (perf record -g).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
via=cli
[ "${1:-}" = --socket ] && { via=socket; shift; }
cycles=${1:-10000}
work=$(mktemp -d /tmp/start-stop-flood.XXXXXX)
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

xmessage -title "Flood window" -geometry 400x200+50+100 "A" &
window=$!
devservice=""
tray=""
trap 'kill $tray $window $devservice 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
# shellcheck source=stand_in.sh
. "$root/bench/tray/stand_in.sh"
start_stand_in "$build" "$work/devservice.log" flood@example.test

"$build/bin/kelvora" >"$work/tray.log" 2>&1 &
for _ in $(seq 150); do
  tray=$("$build/bin/kelvora" status 2>/dev/null | sed -n 's/^Kelvora: *running (pid \([0-9]*\))$/\1/p')
  [ -n "$tray" ] && break
  sleep 0.2
done
[ -n "$tray" ] || { echo "start_stop_flood: Kelvora did not start (log: $work/tray.log)" >&2; exit 1; }
xdotool search --sync --name '^Flood window$' windowactivate --sync >/dev/null 2>&1 || true

cpu_ns() { cat /proc/"$tray"/task/*/schedstat | awk '{ ns += $1 } END { print ns }'; }
perf=""
if [ -n "${PERF_DATA:-}" ]; then
  perf record -F 499 -g -p "$tray" -o "$PERF_DATA" >/dev/null 2>&1 &
  perf=$!
fi
cpu0=$(cpu_ns)
start=$(date +%s.%N)
if [ "$via" = socket ]; then
  python3 - "${XDG_RUNTIME_DIR:?}/kelvora/control" "$cycles" <<'PY'
import json, socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
answers = s.makefile("rb")
for i in range(int(sys.argv[2])):
    for request in ("start", "stop"):
        s.sendall(json.dumps({"v": 1, "request": request}).encode() + b"\n")
        answer = json.loads(answers.readline())
        if not answer.get("ok"):
            sys.exit(f"start_stop_flood: {request} {i}: {answer}")
PY
else
  for ((i = 0; i < cycles; i++)); do
    "$build/bin/kelvora" start >/dev/null
    "$build/bin/kelvora" stop >/dev/null
  done
fi
end=$(date +%s.%N)
cpu1=$(cpu_ns)
[ -z "$perf" ] || { kill -INT "$perf"; wait "$perf" || true; }
rss=$(awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' /proc/"$tray"/status)
lines=$(cat "$XDG_DATA_HOME"/Kelvora/*/processes-*.jsonl 2>/dev/null | wc -l)
awk -v n="$cycles" -v via="$via" -v s="$start" -v e="$end" -v c0="$cpu0" -v c1="$cpu1" -v rss="$rss" -v lines="$lines" 'BEGIN {
  printf "cycles %d (%s): wall %.1f s, Kelvora CPU %.1f s, RSS after %s MB, history lines %d\n",
         n, via, e - s, (c1 - c0) / 1e9, rss, lines }'
