#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the result as a packager's tools would.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_validates: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

share=$prefix/share
for f in bin/kelvora libexec/kelvora/kelvora-tray share/applications/com.kelvora.Kelvora.desktop share/metainfo/com.kelvora.Kelvora.metainfo.xml \
         share/icons/hicolor/scalable/apps/com.kelvora.Kelvora.svg share/man/man1/kelvora.1 \
         share/icons/hicolor/scalable/status/kelvora-tray-symbolic.svg \
         share/icons/hicolor/scalable/status/kelvora-tray-recording-symbolic.svg \
         share/bash-completion/completions/kelvora; do
  [ -s "$prefix/$f" ] || fail "missing $f"
done
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/com.kelvora.Kelvora.png
  [ -s "$png" ] || fail "missing $png"
  # PNG width and height are the big-endian words at bytes 16 and 20.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done
[ -z "$(find "$prefix" -name 'tst_*' -o -name '*devservice*' -o -name 'kelvora_render_icon')" ] \
  || fail "test or build-only programs were installed"

desktop-file-validate "$share/applications/com.kelvora.Kelvora.desktop"
grep -q '^Icon=com.kelvora.Kelvora$' "$share/applications/com.kelvora.Kelvora.desktop" || fail "desktop entry has no icon"
appstreamcli validate --no-net --pedantic "$share/metainfo/com.kelvora.Kelvora.metainfo.xml"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$share/man/man1/kelvora.1" 2>&1 >/dev/null || true)
[ -z "$warnings" ] || fail "man page: $warnings"

# The completion offers the installed program's commands.
PATH="$prefix/bin:$PATH" bash -c '
  source "$1/bash-completion/completions/kelvora"
  COMP_WORDS=(kelvora "") COMP_CWORD=1 _kelvora
  printf "%s\n" "${COMPREPLY[@]}" | grep -qx history || { echo "completion lacks history: ${COMPREPLY[*]}" >&2; exit 1; }
' _ "$share"
echo "install_validates: ok"
