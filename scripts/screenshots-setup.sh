#!/usr/bin/env bash
# Renders the setup checklist window in each of its states, offscreen, to build/screenshots/setup-checklist-*.png.
# Usage: scripts/screenshots-setup.sh [BUILD_DIR] [OUTPUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$build/screenshots}
cmake --build "$build" --target kelvora-setup-screenshots
QT_QPA_PLATFORM=offscreen KELVORA_TEST_HOST=1 "$build/bin/kelvora-setup-screenshots" "$out"
