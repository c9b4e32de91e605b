#!/usr/bin/env bash
# `cmake --install` of the Linux build into a fresh prefix: every file in
# place, the desktop entry and AppStream data valid, the programs run.
# Usage: linux-install.sh <build dir> <source dir> <version>
. "$(dirname "$0")/common.sh"
build=$1 src=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

expect=(bin/vesmira bin/vesmira-convert share/applications/vesmira.desktop
  share/metainfo/lt.vesmira.Vesmira.metainfo.xml share/man/man1/vesmira.1
  share/man/lt/man1/vesmira.1 share/man/lt/man1/vesmira-convert.1
  share/doc/vesmira/copyright share/doc/vesmira/changelog.gz)
for size in 16 22 24 32 48 64 128 256; do
  expect+=("share/icons/hicolor/${size}x${size}/apps/vesmira.png")
done
# The converter's manual page, once it is written.
[ -f "$src/cli/vesmira-convert.1" ] && expect+=(share/man/man1/vesmira-convert.1)
for f in "${expect[@]}"; do
  [ -f "$prefix/$f" ] || fail "cmake --install left out $f"
done
# The web page goes along once it is built.
if [ -f "${VESMIRA_WEB_PAGE:-}" ]; then
  cmp -s "$prefix/share/vesmira/vesmira.html" "$VESMIRA_WEB_PAGE" || fail "cmake --install left out the web page"
fi
for p in vesmira vesmira-convert; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is not executable"
done

for size in 16 22 24 32 48 64 128 256; do
  got=$(png_size "$prefix/share/icons/hicolor/${size}x${size}/apps/vesmira.png")
  [ "$got" = "${size}x${size}" ] || fail "icon in ${size}x${size} is $got"
done

desktop=$prefix/share/applications/vesmira.desktop
grep -qx 'Exec=vesmira %F' "$desktop" || fail "desktop entry cannot open files: $(grep ^Exec= "$desktop")"
grep -qx 'MimeType=text/plain;' "$desktop" || fail "desktop entry is not offered for text files"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
meta=$prefix/share/metainfo/lt.vesmira.Vesmira.metainfo.xml
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$meta" || fail "appstreamcli validate"
fi
grep -q "<release version=\"$version\"" "$meta" ||
  fail "AppStream release is not the project's version"

# The installed converter works on its own (no build-tree paths).
said=$(said_version "$prefix/bin/vesmira-convert")
[ "$said" = "$version" ] || fail "installed vesmira-convert --version says '$said', not $version"
got=$(sample_1257 | "$prefix/bin/vesmira-convert" -q -f 1257 -t utf-8 --no-bom -o - - | od -An -tx1)
[ "$got" = "$(sample_utf8 | od -An -tx1)" ] || fail "installed vesmira-convert converted to $got"
echo "cmake --install: ${#expect[@]} files in place, programs run"
