#!/usr/bin/env bash
# Installs what running needs, builds Kelvora (without tests and benchmarks, in build-run/) and starts it in the
# system tray. Arguments are passed to kelvora (a command runs it without the tray). Unless KELVORA_API_HOST is set,
# Kelvora talks to a local stand-in service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: Kelvora lives in the system tray: run this inside your desktop session (DISPLAY or WAYLAND_DISPLAY" \
       "is not set). Commands work anywhere: ./scripts/run.sh help" >&2
  exit 1
fi
build="$root/build-run"
"$root/scripts/deps.sh" --run
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DKELVORA_BUILD_TESTS=OFF -DKELVORA_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
# Texts about Kelvora itself need no service.
targets=(kelvora kelvora-devservice)
case "${1:-}" in help|--help|-h|--version) targets=(kelvora) ;; esac
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"
[ ${#targets[@]} -eq 1 ] && exec "$build/bin/kelvora" "$@"

devservice="$build/bin/kelvora-devservice"
if [ -x "$devservice" ] && [ -z "${KELVORA_API_HOST:-}" ]; then
  # Point Kelvora at the local stand-in of the web service unless told otherwise.
  log=$(mktemp /tmp/kelvora-devservice.XXXXXX.log)
  "$devservice" --port 0 >"$log" 2>&1 &
  svc=$!
  trap 'kill $svc 2>/dev/null || true' EXIT
  for _ in $(seq 100); do grep -q '^api=' "$log" && break; sleep 0.05; done
  api="" web="" realtime=""
  for kv in $(head -n1 "$log"); do
    case $kv in api=*) api=${kv#api=} ;; web=*) web=${kv#web=} ;; realtime=*) realtime=${kv#realtime=} ;; esac
  done
  [ -n "$api" ] || { echo "run.sh: the local stand-in service did not start:" >&2; cat "$log" >&2; exit 1; }
  # The stand-in takes any publishable key; without one live updates would never connect.
  export KELVORA_API_HOST="$api" KELVORA_WEB_APP_HOST="$web" KELVORA_REALTIME_HOST="$realtime" \
         KELVORA_PUBLISHABLE_KEY="${KELVORA_PUBLISHABLE_KEY:-local-stand-in}"
  echo "run.sh: using the local stand-in service at $api (log: $log)"
fi
"$build/bin/kelvora" "$@"
