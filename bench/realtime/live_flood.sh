#!/usr/bin/env bash
# A flood of live updates against a signed-in Kelvora with its popover open: the stand-in broadcasts `logAdded`
# COUNT times (default 20,000) spread over SECONDS (default 60). Prints the tray program's resident memory idle
# (popover open, before the flood), at its peak and after the flood, the requests the stand-in received meanwhile,
# and how long `kelvora status` took to answer (sampled once a second during the flood).
#
#   scripts/desktop-session.sh bench/realtime/live_flood.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
count=${COUNT:-20000}
seconds=${SECONDS_SPREAD:-60}
email=flood@example.test
work=$(mktemp -d /tmp/kelvora-flood.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
ms_now() { date +%s%3N; }

"$build/bin/kelvora-devservice" --port 0 >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^api=' "$work/service.log" && break; sleep 0.05; done
api=$(head -n1 "$work/service.log" | tr ' ' '\n' | sed -n 's/^api=//p')
[ -n "$api" ] || { echo "the stand-in did not start" >&2; cat "$work/service.log" >&2; exit 1; }
admin() { curl -sf "$api/__admin/$1" -H 'Content-Type: application/json' ${2:+-d "$2"}; }

# Signed in as the stand-in's user: its token in the session's keyring, as a sign-in leaves it.
admin token "{\"email\":\"$email\"}" | python3 -c 'import json,sys; sys.stdout.write(json.load(sys.stdin)["token"])' |
  secret-tool store --label="Kelvora session token" xdg:schema com.kelvora.Token service com.kelvora.production \
    account AuthToken

export KELVORA_API_HOST=$api KELVORA_WEB_APP_HOST=$api KELVORA_REALTIME_HOST=$api KELVORA_PUBLISHABLE_KEY=bench
panel() { xwininfo -root -tree | awk '/\("panel" "trayer"\)/ { print $1; exit }'; }
icons() { xwininfo -children -id "$(panel)" | awk '/children:/ { on = 1; next } on && $1 ~ /^0x/ && !/ 1x1\+/ { print $1 }'; }
before=$(icons | sort)
"$build/bin/kelvora" >"$work/kelvora.log" 2>&1 &
kelvora=$!
pids+=("$kelvora")
icon=""
for _ in $(seq 300); do
  icon=$(comm -13 <(echo "$before") <(icons | sort) | head -n1)
  [ -n "$icon" ] && break
  sleep 0.1
done
[ -n "$icon" ] || { echo "no tray icon appeared" >&2; tail "$work/kelvora.log" >&2; exit 1; }
tray=$kelvora   # `kelvora` execs the tray program: the same process
sleep 3

# The live channel is open while the popover is shown: a click on the icon opens it.
info=$(xwininfo -id "$icon")
x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
xdotool mousemove $((x + 4)) $((y + 4)) click 1
for _ in $(seq 100); do
  [ "$(admin realtime | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["channels"]))')" -gt 0 ] && break
  sleep 0.1
done
sleep 5
idle=$(rss_kb "$tray")
last=$(admin requests | python3 -c 'import json,sys; print(json.load(sys.stdin)["lastSeq"])')

per_second=$(( (count + seconds - 1) / seconds ))
peak=$idle
status_ms=()
sent=0
delivered=0
start=$(ms_now)
for ((s = 0; s < seconds && sent < count; s++)); do
  n=$(( count - sent < per_second ? count - sent : per_second ))
  d=$(admin broadcast "{\"user\":\"$email\",\"event\":\"logAdded\",\"count\":$n,\"payload\":{\"date\":\"$(date +%F)\"}}" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["delivered"])')
  delivered=$((delivered + d * n))   # d: the channels each of the n broadcasts reached
  sent=$((sent + n))
  t0=$(ms_now)
  "$build/bin/kelvora" status >/dev/null 2>&1 || true
  status_ms+=($(( $(ms_now) - t0 )))
  r=$(rss_kb "$tray")
  [ "$r" -gt "$peak" ] && peak=$r
  left=$(( start + (s + 1) * 1000 - $(ms_now) ))
  [ "$left" -gt 0 ] && sleep "$(awk -v l="$left" 'BEGIN { print l / 1000 }')"
done
flood_ms=$(( $(ms_now) - start ))
sleep 5
after=$(rss_kb "$tray")
requests=$(admin "requests?since=$last" | python3 -c '
import collections, json, sys
seen = collections.Counter(r["path"] for r in json.load(sys.stdin)["requests"])
print(sum(seen.values()), dict(seen))')
sorted=$(printf '%s\n' "${status_ms[@]}" | sort -n)
median=$(awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }' <<<"$sorted")
worst=$(tail -n1 <<<"$sorted")
printf 'broadcasts %d (%d delivered) in %.1f s\n' "$sent" "$delivered" "$(awk -v m="$flood_ms" 'BEGIN { print m / 1000 }')"
printf 'tray RSS idle %.1f MB, peak %.1f MB (+%.1f), 5 s after %.1f MB\n' \
  "$(awk -v k="$idle" 'BEGIN { print k / 1024 }')" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" \
  "$(awk -v a="$peak" -v b="$idle" 'BEGIN { print (a - b) / 1024 }')" "$(awk -v k="$after" 'BEGIN { print k / 1024 }')"
echo "requests received during the flood: $requests"
echo "kelvora status: median ${median} ms, worst ${worst} ms (${#status_ms[@]} asks)"
