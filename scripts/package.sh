#!/usr/bin/env bash
# Builds Kelvora's Debian package in one command: installs what building it needs, builds it from a copy of this
# checkout (committed or not) and checks it with lintian. The .deb ends up in build-deb/ (or the folder given).
#   package.sh [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build-deb}")
tools=(dpkg-dev debhelper lintian)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
export DEBIAN_FRONTEND=noninteractive
updated=false
if [ ${#missing[@]} -gt 0 ]; then
  echo "package.sh: installing ${missing[*]}"
  $sudo apt-get update -qq && updated=true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if ! (cd "$root" && dpkg-checkbuilddeps >/dev/null 2>&1); then
  echo "package.sh: installing the build dependencies debian/control names"
  $updated || $sudo apt-get update -qq
  $sudo apt-get build-dep -y -qq --no-install-recommends "$root"
fi

# dpkg-buildpackage writes beside the source folder and cleans inside it: build from a copy so neither the checkout
# nor its parent folder gets anything. The copy keeps one path, so ccache finds earlier builds' objects.
src=$out/kelvora
rm -rf "$src"
mkdir -p "$src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard \
   | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done | tar --null -T - -cf -) | tar -xf - -C "$src"
rm -f "$out"/kelvora_*

if command -v ccache >/dev/null; then
  # debhelper gives the build a home of its own, where ccache would start empty: name the person's cache.
  export CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)} KELVORA_COMPILER_LAUNCHER=ccache
fi
export DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}"
(cd "$src" && dpkg-buildpackage -us -uc -b)
rm -rf "$src"

deb=$(ls "$out"/kelvora_*_amd64.deb)
lintian --fail-on error,warning --info "$out"/kelvora_*_amd64.changes
echo "package.sh: built $deb"
