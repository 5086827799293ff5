#!/usr/bin/env bash
# Runs a command inside a private headless Wayland desktop, GNOME Shell or KWin, with its own D-Bus session bus and
# temporary HOME and XDG folders, then stops everything and returns the command's exit code:
#   wayland-desktop-session.sh gnome|kwin COMMAND...
# GNOME Shell gets a private "system" bus with a logind stand-in (it needs logind where /run/systemd/seats exists)
# and a display manager stand-in (so it may lock the screen), Kelvora's extension (GNOMESHELL_EXTENSION_DIR, the
# format for the installed Shell) enabled before it starts, and the start-up overview closed so windows get the
# focus. The command finds in KELVORA_DESKTOP_RESTART a command (words without spaces) that stops the desktop and
# starts it again, as it was, whatever the command did to its own environment.
# Exits 77 (a skipped test for CTest) when the desktop cannot run here.
set -euo pipefail

skip() { echo "wayland-desktop-session: $*" >&2; exit 77; }

if [ "${1:-}" = --restart ]; then
  mode=restart
  shift
else
  mode=run
fi
desktop=${1:?gnome or kwin}
shift

start_desktop() {
  case "$desktop" in
  gnome)
    gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 --wayland-display "$WAYLAND_DISPLAY" \
      >>"$KELVORA_DESKTOP_SCRATCH/desktop.log" 2>&1 &
    ;;
  kwin)
    "$KELVORA_DESKTOP_SCRATCH/kwin_wayland" --virtual --width 1280 --height 800 --socket "$WAYLAND_DISPLAY" \
      --no-lockscreen --no-global-shortcuts --no-kactivities >>"$KELVORA_DESKTOP_SCRATCH/desktop.log" 2>&1 &
    ;;
  esac
  echo $! >"$KELVORA_DESKTOP_SCRATCH/desktop.pid"
}

gdbus_call() { gdbus call --session --timeout 2 "$@" >/dev/null 2>&1; }
overview() {
  gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell -m org.freedesktop.DBus.Properties.Get \
    org.gnome.Shell OverviewActive 2>/dev/null
}

# Ready: GNOME Shell answers through our extension, its start-up overview closed; KWin's scripting answers.
wait_ready() {
  local pid closing=""
  pid=$(cat "$KELVORA_DESKTOP_SCRATCH/desktop.pid")
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    case "$desktop" in
    gnome)
      # The start-up overview opens once the Shell is up: wait for it, close it, and wait until it is closed.
      if [ -z "$closing" ]; then
        if gdbus_call -d org.gnome.Shell -o /com/kelvora/FocusedWindow -m com.kelvora.FocusedWindow.Get \
          && overview | grep -q true; then
          gdbus_call -d org.gnome.Shell -o /org/gnome/Shell -m org.freedesktop.DBus.Properties.Set \
            org.gnome.Shell OverviewActive '<false>'
          closing=1
        fi
      fi
      [ -n "$closing" ] && overview | grep -q false && return 0
      ;;
    kwin)
      gdbus_call -d org.kde.KWin -o /Scripting -m org.freedesktop.DBus.Peer.Ping && return 0
      ;;
    esac
    sleep 0.1
  done
  echo "wayland-desktop-session: $desktop did not start" >&2
  tail -n 30 "$KELVORA_DESKTOP_SCRATCH/desktop.log" >&2
  return 1
}

stop_desktop() {
  local pid
  pid=$(cat "$KELVORA_DESKTOP_SCRATCH/desktop.pid" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
}

if [ "$mode" = restart ]; then
  stop_desktop
  # GNOME Shell turns extensions off when it comes back within a minute of a start, taking that for a crash loop.
  rm -f "$XDG_RUNTIME_DIR/gnome-shell-disable-extensions"
  start_desktop
  wait_ready
  exit
fi

if [ -z "${KELVORA_DESKTOP_SCRATCH:-}" ]; then
  command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed"
  case "$desktop" in
  gnome)
    command -v gnome-shell >/dev/null || skip "gnome-shell is not installed"
    /usr/bin/python3 -c 'import dbusmock' 2>/dev/null || skip "python3-dbusmock is not installed"
    [ -d "${GNOMESHELL_EXTENSION_DIR:-}" ] || skip "no GNOME Shell extension to load (GNOMESHELL_EXTENSION_DIR)"
    ;;
  kwin)
    command -v kwin_wayland >/dev/null || skip "kwin-wayland is not installed"
    ;;
  *) echo "wayland-desktop-session: gnome or kwin, not $desktop" >&2; exit 2 ;;
  esac
  command -v gdbus >/dev/null || skip "gdbus is not installed"
  scratch=$(mktemp -d /tmp/kelvora-"$desktop".XXXXXX)
  cleanup() {
    KELVORA_DESKTOP_SCRATCH=$scratch stop_desktop
    [ -f "$scratch/system-bus.pid" ] && kill "$(cat "$scratch/system-bus.pid")" 2>/dev/null
    rm -rf "$scratch"
  }
  trap cleanup EXIT
  mkdir -m 700 "$scratch/runtime" "$scratch/home"
  rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u DBUS_SYSTEM_BUS_ADDRESS \
    HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/home/.config" \
    XDG_DATA_HOME="$scratch/home/.local/share" XDG_CACHE_HOME="$scratch/home/.cache" XDG_SESSION_TYPE=wayland \
    XDG_CURRENT_DESKTOP="$([ "$desktop" = gnome ] && echo GNOME || echo KDE)" WAYLAND_DISPLAY=kelvora-wayland \
    KELVORA_DESKTOP_SCRATCH="$scratch" KELVORA_DESKTOP_RESTART="env XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share $0 --restart $desktop" \
    dbus-run-session -- "$0" "$desktop" "$@" || rc=$?
  exit $rc
fi

# Inside the session bus.
case "$desktop" in
gnome)
  dbus-daemon --config-file=/usr/share/dbus-1/session.conf --fork --print-address=3 --print-pid=4 \
    3>"$KELVORA_DESKTOP_SCRATCH/system-bus.address" 4>"$KELVORA_DESKTOP_SCRATCH/system-bus.pid"
  DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$KELVORA_DESKTOP_SCRATCH/system-bus.address")
  export DBUS_SYSTEM_BUS_ADDRESS
  /usr/bin/python3 -m dbusmock --system --template logind >/dev/null 2>&1 &
  /usr/bin/python3 -m dbusmock --system org.gnome.DisplayManager /org/gnome/DisplayManager/Manager \
    org.gnome.DisplayManager.Manager >/dev/null 2>&1 &
  for name in org.freedesktop.login1 org.gnome.DisplayManager; do
    for _ in $(seq 100); do
      gdbus call --system -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.GetNameOwner \
        "$name" >/dev/null 2>&1 && break
      sleep 0.05
    done
  done
  gdbus call --system -d org.gnome.DisplayManager -o /org/gnome/DisplayManager/Manager \
    -m org.freedesktop.DBus.Mock.AddProperty org.gnome.DisplayManager.Manager Version '<"43.0">' >/dev/null
  mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
  cp -r "$GNOMESHELL_EXTENSION_DIR" "$XDG_DATA_HOME/gnome-shell/extensions/"
  gsettings set org.gnome.shell enabled-extensions "['$(basename "$GNOMESHELL_EXTENSION_DIR")']"
  ;;
kwin)
  # A copy carries no file capability (cap_sys_resource), which containers may not grant.
  cp /usr/bin/kwin_wayland "$KELVORA_DESKTOP_SCRATCH/kwin_wayland"
  ;;
esac
start_desktop
wait_ready
exec "$@"
