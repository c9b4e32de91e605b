#!/usr/bin/env bash
# The .deb made by CPack: control fields, the file list, stripped programs,
# and lintian with nothing left but the tags listed below.
# Usage: deb-check.sh <.deb folder> <source dir> <version>
. "$(dirname "$0")/common.sh"
dir=$1 src=$2 version=$3
debs=("$dir"/vesmira_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one vesmira_*.deb in $dir, found: ${debs[*]}"
deb=${debs[0]}
[ "$(basename "$deb")" = "vesmira_${version}_amd64.deb" ] || fail "package file is named $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vesmira ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = text ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^.+\ \<.+@.+\>$ ]] || fail "Maintainer: $(field Maintainer)"
depends=$(field Depends)
# From dpkg-shlibdeps: the libraries the programs link, with versions; the
# Qt window-system plugins by hand (loaded at run time).
for dep in 'libc6 (>=' 'libstdc++6 (>=' 'libqt6widgets6 (>=' 'libqt6core6 (>=' qt6-qpa-plugins; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done
description=$(field Description)
[ "$(grep -c . <<<"$description")" -ge 3 ] && grep -qx ' \.' <<<"$description" ||
  fail "Description has no extended text in paragraphs: $description"

list=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/vesmira ./usr/bin/vesmira-convert ./usr/share/applications/vesmira.desktop \
    ./usr/share/metainfo/lt.vesmira.Vesmira.metainfo.xml ./usr/share/man/man1/vesmira.1.gz \
    ./usr/share/man/lt/man1/vesmira.1.gz ./usr/share/man/lt/man1/vesmira-convert.1.gz \
    ./usr/share/doc/vesmira/copyright ./usr/share/doc/vesmira/changelog.gz \
    ./usr/share/icons/hicolor/16x16/apps/vesmira.png ./usr/share/icons/hicolor/256x256/apps/vesmira.png \
    ./usr/share/vesmira/vesmira.html; do
  grep -qx -- "$f" <<<"$list" || fail "$f is not in the package"
done
[ -f "$src/cli/vesmira-convert.1" ] && { grep -qx ./usr/share/man/man1/vesmira-convert.1.gz <<<"$list" ||
  fail "vesmira-convert's manual page is not in the package"; }
outside=$(grep -v -e '^\./usr/' -e '^\./$' <<<"$list" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
cmp -s "$work/usr/share/vesmira/vesmira.html" "$VESMIRA_WEB_PAGE" || fail "the packaged web page is not the one built"
for p in vesmira vesmira-convert; do
  sections=$(objdump -h "$work/usr/bin/$p")
  if grep -q '\.debug_' <<<"$sections"; then
    fail "usr/bin/$p carries debug sections"
  fi
done

if ! command -v lintian >/dev/null; then
  echo "lintian is not installed: lintian not run"
  exit 0
fi
# Tags we accept: lintian's remark on being run as root, and the converter's
# manual page until it is written.
allowed='^N: |running with root privileges'
[ -f "$src/cli/vesmira-convert.1" ] || allowed+='|no-manual-page \[usr/bin/vesmira-convert\]'
out=$(lintian --tag-display-limit 0 "$deb" 2>&1) || true
echo "$out"
left=$(grep -Ev "$allowed" <<<"$out" | grep -E '^[EWI]: ' || true)
[ -z "$left" ] || fail "lintian: $left"
echo "package $(basename "$deb") checked"
