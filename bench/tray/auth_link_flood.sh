#!/usr/bin/env bash
# COUNT (default 1,000) kelvora://auth links that fail (no sign-in under way) sent to a running Kelvora over its
# control socket: prints the tray program's resident memory idle, with the warning shown, and after it was closed,
# and how many warning windows were open.
#
#   scripts/desktop-session.sh bench/tray/auth_link_flood.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
count=${COUNT:-1000}
rss_mb() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
boxes() { xwininfo -root -tree | grep -c '"Authentication Error"' || true; }

"$root/bench/tray/sign_in.sh" bench-user
"$build/bin/kelvora" >/tmp/kelvora-auth-flood.log 2>&1 &
kelvora=$!   # `kelvora` execs the tray program: the same process
trap 'kill $kelvora 2>/dev/null || true' EXIT
for _ in $(seq 100); do "$build/bin/kelvora" status --json 2>/dev/null | grep -q '"running":true' && break; sleep 0.2; done
sleep 3
idle=$(rss_mb "$kelvora")

flood() {
python3 - "$XDG_RUNTIME_DIR/kelvora/control" "$count" <<'PY'
import json, socket, sys
path, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    s = socket.socket(socket.AF_UNIX)
    s.connect(path)
    line = {"v": 1, "request": "open-url", "args": {"url": f"kelvora://auth?token=t{i}&nonce=n{i}"}}
    s.sendall((json.dumps(line) + "\n").encode())
    s.makefile().readline()
    s.close()
PY
}
# Twice: the first warning also loads the widget code and fonts once; the second round shows whether memory grows.
for round in 1 2; do
  flood
  sleep 3
  shown=$(rss_mb "$kelvora")
  windows=$(boxes)
  # Return closes the warning (it has the focus as the one modal window).
  xdotool search --name "Authentication Error" windowactivate --sync key Return 2>/dev/null || true
  sleep 3
  after=$(rss_mb "$kelvora")
  echo "round $round, links $count: warning windows open $windows; tray RSS idle $idle MB, with the warning $shown MB," \
       "after closing it $after MB"
done
