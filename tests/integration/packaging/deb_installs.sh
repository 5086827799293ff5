#!/usr/bin/env bash
# Installs the built Debian package on this machine, uses it as a person would (the command line, the app started
# from its desktop entry in a private desktop) and removes it again. Needs root; leaves the machine as it found it:
# the package and anything apt installed for it are purged at the end, also when a check fails.
#   deb_installs.sh path/to/kelvora_VERSION_amd64.deb
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
fail() { echo "deb_installs: $*" >&2; exit 1; }

if [ "${1:-}" = --in-session ]; then
  # Inside the private desktop: HOME and XDG_RUNTIME_DIR are the session's own.
  version=$2
  said=$(kelvora --version)
  [[ "$said" == *" v.$version "* ]] || fail "kelvora --version says '$said', not $version"
  doctor=$(kelvora doctor) || [ $? -eq 1 ] || fail "kelvora doctor failed: $doctor"
  # The package's desktop entry is the kelvora:// handler once the desktop database has seen it.
  grep -q '^ok  sign-in links' <<<"$doctor" || fail "kelvora:// has no handler after installing: $doctor"

  dex /usr/share/applications/com.kelvora.Kelvora.desktop
  # `status` answers on its own when nothing runs: wait for the answer of a running Kelvora, which names its pid.
  running_pid() { kelvora status 2>/dev/null | sed -n 's/^Kelvora: *running (pid \([0-9]*\))$/\1/p'; }
  pid=""
  for _ in $(seq 150); do pid=$(running_pid); [ -n "$pid" ] && break; sleep 0.2; done
  [ -n "$pid" ] || fail "the app started from its desktop entry does not answer 'kelvora status': $(kelvora status 2>&1)"
  [ "$(readlink "/proc/$pid/exe")" = /usr/libexec/kelvora/kelvora-tray ] || fail "process $pid is not the installed tray program"

  # Started from the system's folders for the first time, Kelvora turns "Open at login" on by itself.
  entry=$HOME/.config/autostart/com.kelvora.Kelvora.desktop
  for _ in $(seq 50); do [ -s "$entry" ] && break; sleep 0.2; done
  [ -s "$entry" ] || fail "no autostart entry at $entry"
  grep -qx 'Exec=/usr/bin/kelvora' "$entry" || fail "autostart entry does not start /usr/bin/kelvora: $(cat "$entry")"
  grep -q '^ok  autostart: on' <<<"$(kelvora doctor)" || fail "kelvora doctor does not see the autostart entry"

  kill -TERM "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  ! kill -0 "$pid" 2>/dev/null || fail "the app did not quit on SIGTERM"

  # Removing the package takes every file it installed and nothing of the person's: their settings and autostart
  # entry stay (they are theirs to delete).
  files=$(dpkg -L kelvora)
  [ -n "$(ls -A "$HOME/.config/Kelvora" 2>/dev/null)" ] || fail "the app wrote no settings to $HOME/.config/Kelvora"
  mine=$(cd "$HOME" && find . -type f | sort)
  dpkg -r kelvora >/dev/null
  left=$(while IFS= read -r f; do [ -e "$f" ] && [ ! -d "$f" ] && echo "$f"; done <<<"$files"
         [ ! -e /usr/libexec/kelvora ] || echo /usr/libexec/kelvora)
  [ -z "$left" ] || fail "left after removal: $left"
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}' kelvora 2>/dev/null)" != "ii " ] || fail "still installed after dpkg -r"
  [ "$(cd "$HOME" && find . -type f | sort)" = "$mine" ] || fail "removing the package changed files in the home folder"
  exit 0
fi

deb=$(realpath "${1:?usage: deb_installs.sh path/to/kelvora_VERSION_amd64.deb}")
[ "$(id -u)" -eq 0 ] || fail "installing a package needs root"
! dpkg-query -W kelvora >/dev/null 2>&1 || [ "$(dpkg-query -W -f='${Status}' kelvora)" = "unknown ok not-installed" ] \
  || fail "kelvora is installed on this machine already; this test would replace it"
version=$(dpkg-deb -f "$deb" Version)

installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort; }
before=$(mktemp)
installed >"$before"
cleanup() {
  dpkg-query -W kelvora >/dev/null 2>&1 && dpkg -P kelvora >/dev/null 2>&1 || true
  local added
  added=$(installed | comm -13 "$before" - | tr '\n' ' ')
  [ -z "$added" ] || DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $added >/dev/null || true
  rm -f "$before"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
files=$(dpkg -L kelvora)
for f in /usr/bin/kelvora /usr/libexec/kelvora/kelvora-tray /usr/share/applications/com.kelvora.Kelvora.desktop \
         /usr/share/metainfo/com.kelvora.Kelvora.metainfo.xml /usr/share/icons/hicolor/scalable/apps/com.kelvora.Kelvora.svg \
         /usr/share/icons/hicolor/256x256/apps/com.kelvora.Kelvora.png /usr/share/man/man1/kelvora.1.gz \
         /usr/share/bash-completion/completions/kelvora \
         /usr/share/gnome-shell/extensions/kelvora-focus@kelvora.com/metadata.json; do
  grep -qx "$f" <<<"$files" || fail "the package does not install $f"
done

"$root/scripts/desktop-session.sh" "$here/deb_installs.sh" --in-session "$version"
echo "deb_installs: ok ($version installed, ran from its desktop entry, removed)"
