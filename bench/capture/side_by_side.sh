#!/usr/bin/env bash
# Capture costs on X11 (Xvfb + openbox) and in headless sway, one after the other in the same run, so that the
# two can be compared: per-operation benchmarks, then a recording of SECONDS seconds in each.
#   bench/capture/side_by_side.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-120}
bench="$build/bench/bench_capture"
for session in desktop-session sway-session; do
  echo "=== $session ==="
  "$root/scripts/$session.sh" "$bench" --benchmark_filter='BM_Capture|BM_WindowQueriesOnly|BM_IdleSample|BM_TrustCheck'
  "$root/scripts/$session.sh" "$bench" --record="$seconds"
done
