#!/usr/bin/env bash
# Renders every popover screen from a fixture day and every state of the setup checklist, offscreen (no desktop
# needed), to build/screenshots/popover-*.png and setup-checklist-*.png.
#   scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target kelvora-popover-screenshots kelvora-devservice
out="$build/screenshots"
mkdir -p "$out"
rm -f "$out"/popover-*.png
QT_QPA_PLATFORM=offscreen "$build/bin/kelvora-popover-screenshots" "$out"
scripts/screenshots-setup.sh "$build" "$out"
