#!/usr/bin/env bash
# Renders every popover screen from a fixture day to build/screenshots/*.png, offscreen (no desktop needed).
#   scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target kelvora-popover-screenshots kelvora-devservice
out="$build/screenshots"
rm -rf "$out"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/bin/kelvora-popover-screenshots" "$out"
