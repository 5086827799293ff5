#!/usr/bin/env bash
# Capture costs on X11 (Xvfb + openbox), in headless sway, GNOME Shell and KWin, one after the other in the same run,
# so that they can be compared: per-operation benchmarks, then a recording of SECONDS seconds in each.
#   bench/capture/side_by_side.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-120}
bench="$build/bench/bench_capture"
# GNOME Shell loads the extension in the format its version needs, as the install picks it.
GNOMESHELL_EXTENSION_DIR=$(sed -n 's/^KELVORA_GNOME_EXTENSION_INSTALLED:INTERNAL=//p' "$build/CMakeCache.txt")
export GNOMESHELL_EXTENSION_DIR
for session in desktop-session sway-session "wayland-desktop-session gnome" "wayland-desktop-session kwin"; do
  echo "=== $session ==="
  read -r -a run <<<"$root/scripts/$session"
  run[0]+=.sh
  "${run[@]}" "$bench" --benchmark_filter='BM_Capture|BM_WindowQueriesOnly|BM_IdleSample|BM_TrustCheck'
  "${run[@]}" "$bench" --record="$seconds"
done
