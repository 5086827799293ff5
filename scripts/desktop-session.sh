#!/usr/bin/env bash
# Runs a command inside a private desktop: a D-Bus session bus, Xvfb on a free display, openbox (an EWMH window
# manager), trayer (a system tray host) and an unlocked gnome-keyring. Everything is stopped afterwards, and the
# command's exit code is returned. HOME and the XDG folders point into a temporary directory so nothing of the
# caller's own desktop is touched.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  scratch=$(mktemp -d /tmp/kelvora-session.XXXXXX)
  mkdir -p "$scratch/home" "$scratch/runtime" "$scratch/xdg" "$scratch/share/applications"
  chmod 700 "$scratch/runtime"
  trap 'rm -rf "$scratch"' EXIT
  # No web browser of the machine is ever started from here: web links go to a stand-in that refuses them, also for
  # programs given a home of their own (the handler comes from the session's system-wide folders). A test that needs
  # a browser makes its own scripted one the handler in its home.
  cat >"$scratch/no-browser" <<'STUB'
#!/bin/sh
echo "desktop-session: refused to open '$*' in a web browser (tests never reach a real one)" >&2
exit 1
STUB
  chmod +x "$scratch/no-browser"
  printf '[Desktop Entry]\nType=Application\nName=No browser\nNoDisplay=true\nExec=%s %%u\nMimeType=%s\n' \
    "$scratch/no-browser" 'x-scheme-handler/http;x-scheme-handler/https;' \
    >"$scratch/share/applications/kelvora-no-browser.desktop"
  printf '[Default Applications]\nx-scheme-handler/http=%s\nx-scheme-handler/https=%s\n' \
    kelvora-no-browser.desktop kelvora-no-browser.desktop >"$scratch/xdg/mimeapps.list"
  env HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/home/.config" \
      XDG_DATA_HOME="$scratch/home/.local/share" XDG_CACHE_HOME="$scratch/home/.cache" \
      XDG_CONFIG_DIRS="$scratch/xdg:${XDG_CONFIG_DIRS:-/etc/xdg}" \
      XDG_DATA_DIRS="$scratch/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" BROWSER="$scratch/no-browser" \
      XDG_SESSION_TYPE=x11 KELVORA_SESSION_SCRATCH="$scratch" \
      dbus-run-session -- "$0" --inside "$@" && rc=0 || rc=$?
  exit $rc
fi
shift

pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# Xvfb picks a free display itself and tells us which (no race between sessions started at the same moment).
# KELVORA_SCREEN_SIZE: another screen size, for a test of small screens.
Xvfb -displayfd 3 -screen 0 "${KELVORA_SCREEN_SIZE:-1280x800}x24" -nolisten tcp 3>"$KELVORA_SESSION_SCRATCH/display" \
  >"$KELVORA_SESSION_SCRATCH/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$KELVORA_SESSION_SCRATCH/display" ] && break; sleep 0.05; done
export DISPLAY=":$(tr -d '[:space:]' <"$KELVORA_SESSION_SCRATCH/display")"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || { echo "desktop-session: Xvfb did not start" >&2; cat "$KELVORA_SESSION_SCRATCH/xvfb.log" >&2; exit 1; }

# The window manager occasionally fails to come up when several sessions start at once (it loses a race for the
# new display): give it three tries, each given up to 30 s, before failing.
# KELVORA_SESSION_WM: another X11 window manager's command, for a check under it (e.g. "kwin_x11", "mutter --x11").
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
for attempt in 1 2 3; do
  # shellcheck disable=SC2086 # the command is words
  ${KELVORA_SESSION_WM:-openbox --sm-disable} >"$KELVORA_SESSION_SCRATCH/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 300); do wm_running && break; kill -0 "$wm" 2>/dev/null || break; sleep 0.1; done
  if wm_running; then pids+=("$wm"); break; fi
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  echo "desktop-session: the window manager did not start (attempt $attempt)" >&2
  cat "$KELVORA_SESSION_SCRATCH/openbox.log" >&2
done
wm_running || { echo "desktop-session: giving up on the window manager" >&2; exit 1; }

# KELVORA_TRAYER_OPTIONS: more options for the tray, such as a tint for a test of dark and light panels.
# shellcheck disable=SC2086
trayer --edge top --align right --widthtype request --height 24 ${KELVORA_TRAYER_OPTIONS:-} \
  >"$KELVORA_SESSION_SCRATCH/trayer.log" 2>&1 &
pids+=($!)

# Unlock the keyring before anything asks for org.freedesktop.secrets (activation would start a locked one).
eval "$(printf 'kelvora-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
# Ours is the one on this session's bus: other sessions of the same user may run their own at the same time.
for kpid in $(pgrep -u "$(id -u)" gnome-keyring-d || true); do
  grep -qzxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" "/proc/$kpid/environ" 2>/dev/null && pids+=("$kpid")
done

"$@"
