#!/usr/bin/env bash
# Installs what running needs, builds Kelvora into build-run/ (the programs and the local stand-in service only: no
# tests or benchmarks) and starts it in the system tray. Arguments are passed to kelvora (a command runs it without
# the tray). Unless KELVORA_API_HOST is set, Kelvora talks to a local stand-in service.
#
# build-run/ is built for a quick first start, not for shipping: QML is compiled to bytecode only (no C++ from
# QML) and the C++ without optimisation or debug information. The tests build their own folder, build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-run"

# Texts about Kelvora itself answer first and alone: whatever building says goes to a file, shown only on failure.
quiet=false
case "${1:-}" in help|--help|-h|--version) quiet=true ;; esac
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: Kelvora lives in the system tray: run this inside your desktop session (DISPLAY or WAYLAND_DISPLAY" \
       "is not set). Commands work anywhere: ./scripts/run.sh help" >&2
  exit 1
fi

mkdir -p "$build"
quiet_log="$build/run-build.log"
quietly() {
  if $quiet; then
    "$@" >"$quiet_log" 2>&1 || { cat "$quiet_log" >&2; exit 1; }
  else
    "$@"
  fi
}

quietly "$root/scripts/deps.sh" --run
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# With precompiled headers ccache hits only when it may ignore their macros and build times.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
first=false
[ -f "$build/build.ninja" ] || first=true
quietly cmake -S "$root" -B "$build" -G Ninja -DKELVORA_BUILD_TESTS=OFF -DKELVORA_BUILD_BENCH=OFF \
  -DKELVORA_QML_AOT=OFF -DKELVORA_PCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -DNDEBUG" \
  "${launcher[@]}" >/dev/null
if $quiet; then
  quietly cmake --build "$build" --parallel "$(nproc)" --target kelvora
  exec "$build/bin/kelvora" "$@"
fi

if $first; then
  # About 260 s of one core (the CPU time of a cold build), rounded up, plus configuring and linking.
  minutes=$(( (5 + $(nproc) - 1) / $(nproc) ))
  echo "run.sh: building Kelvora into build-run/ (the first build takes about $minutes minutes; later ones seconds)…"
fi
# The stand-in first: the program then finishes last, and Kelvora starts the moment it does.
targets=(kelvora-devservice kelvora)
[ -n "${KELVORA_API_HOST:-}" ] && targets=(kelvora)
for target in "${targets[@]}"; do
  cmake --build "$build" --parallel "$(nproc)" --target "$target"
done

if [ -z "${KELVORA_API_HOST:-}" ]; then
  # Point Kelvora at the local stand-in of the web service. Its log is kept in the build folder (overwritten by the
  # next run) so it can be read after Kelvora has quit.
  log="$build/devservice.log"
  "$build/bin/kelvora-devservice" --port 0 >"$log" 2>&1 &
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
  echo "run.sh: using the local stand-in service at $api (its log: build-run/devservice.log)"
fi
if [ $# -eq 0 ]; then
  echo "run.sh: Kelvora is starting in the system tray; its log follows. Stop it with the tray menu's" \
       "\"Close Kelvora App\" or Ctrl+C here."
  # Commands for this Kelvora, from another terminal: build-run/bin/kelvora status, … (`help` lists them).
fi
"$build/bin/kelvora" "$@"
