#!/usr/bin/env bash
# The portable zip: one folder with both programs (the very files built),
# the web page as built, the README with Windows line ends and an empty vesmira.ini that keeps the
# settings beside the programs; the unpacked converter runs when it can
# (the 64-bit one, under Wine).
# Usage: windows-zip.sh <zip> <folder of the built programs> <version> [run]
. "$(dirname "$0")/common.sh"
zip=$1 bin=$2 version=$3 run=${4:-}
[ -f "$zip" ] || skip "$zip is not built"
top=$(basename "$zip" .zip)
listed=$(unzip -Z1 "$zip" | sort)
expected=$(printf '%s\n' "$top/" "$top/README.txt" "$top/vesmira-convert.exe" "$top/vesmira.exe" "$top/vesmira.ini" "$top/vesmira.html" | sort)
# Some zip writers list the folder itself, some do not.
[ "$(grep -v '/$' <<<"$listed")" = "$(grep -v '/$' <<<"$expected")" ] ||
  fail "zip holds: $(echo $listed), expected $(echo $expected)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
cmp -s "$work/$top/vesmira.html" "$VESMIRA_WEB_PAGE" || fail "the zip's web page is not the one built"
for p in vesmira.exe vesmira-convert.exe; do
  cmp -s "$work/$top/$p" "$bin/$p" || fail "$p in the zip is not the one built in $bin"
done
[ -f "$work/$top/vesmira.ini" ] && [ ! -s "$work/$top/vesmira.ini" ] || fail "vesmira.ini is not an empty file"
readme=$work/$top/README.txt
grep -q "Vesmira $version" "$readme" || fail "README does not name version $version"
lines=$(wc -l <"$readme")
[ "$(grep -c $'\r$' "$readme")" = "$lines" ] || fail "README.txt has lines without CR LF ends"

if [ "$run" = run ]; then
  here="$(cd "$(dirname "$0")/../.." && pwd)"
  said=$(said_version "$here/scripts/wine-run.sh" "$work/$top/vesmira-convert.exe")
  [ "$said" = "$version" ] || fail "unpacked vesmira-convert.exe --version says '$said'"
  got=$(sample_1257 | "$here/scripts/wine-run.sh" "$work/$top/vesmira-convert.exe" -q -f 1257 -t utf-8 --no-bom -o - - | od -An -tx1)
  [ "$got" = "$(sample_utf8 | od -An -tx1)" ] || fail "unpacked vesmira-convert.exe wrote $got"
fi
echo "$(basename "$zip"): $(grep -vc '/$' <<<"$listed") files, the built programs, empty vesmira.ini${run:+, the converter runs}"
