#!/usr/bin/env bash
# Runs a command inside a private headless sway session (no GPU, no input devices, no XWayland) with its own
# D-Bus session bus, then stops everything and returns the command's exit code. sway refuses to be run by root,
# so as root both sway and the command run as an unprivileged user (KELVORA_SWAY_USER, default nobody).
# Exits 77 (a skipped test for CTest) when sway or foot is not installed. The command finds the configuration in
# KELVORA_SWAY_CONFIG, to start sway again itself (with the same WLR_* variables) after stopping it.
set -euo pipefail

for tool in sway swaymsg foot dbus-run-session setpriv; do
  command -v "$tool" >/dev/null || { echo "sway-session: $tool is not installed" >&2; exit 77; }
done

scratch=$(mktemp -d /tmp/kelvora-sway.XXXXXX)
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  user=${KELVORA_SWAY_USER:-nobody}
  chown "$user:" "$scratch"
  run_as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups)
fi
sway_pid=""
cleanup() {
  if [ -n "$sway_pid" ]; then
    kill "$sway_pid" 2>/dev/null || true
    wait "$sway_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

"${run_as[@]}" mkdir -m 700 "$scratch/runtime" "$scratch/home"
cat >"$scratch/config" <<'CONFIG'
xwayland disable
output HEADLESS-1 resolution 1280x800
default_border pixel 1
CONFIG
chmod 644 "$scratch/config"

session_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u SWAYSOCK -u DBUS_SESSION_BUS_ADDRESS
  KELVORA_SWAY_CONFIG="$scratch/config" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
  HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/home/.config"
  XDG_DATA_HOME="$scratch/home/.local/share" XDG_CACHE_HOME="$scratch/home/.cache"
  XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway)

"${run_as[@]}" "${session_env[@]}" sway -c "$scratch/config" >"$scratch/sway.log" 2>&1 &
sway_pid=$!

socket=""
display=""
for _ in $(seq 200); do
  socket=$(find "$scratch/runtime" -maxdepth 1 -name 'sway-ipc.*.sock' 2>/dev/null | head -n1)
  display=$(find "$scratch/runtime" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' 2>/dev/null | head -n1)
  [ -n "$socket" ] && [ -n "$display" ] && break
  kill -0 "$sway_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$socket" ] || [ -z "$display" ]; then
  echo "sway-session: sway did not start" >&2
  cat "$scratch/sway.log" >&2
  exit 1
fi

rc=0
"${run_as[@]}" "${session_env[@]}" WAYLAND_DISPLAY="$display" SWAYSOCK="$socket" \
  dbus-run-session -- "$@" || rc=$?
exit $rc
