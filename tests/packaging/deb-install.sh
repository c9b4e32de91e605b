#!/usr/bin/env bash
# A real dpkg install of the .deb, a second install over it, a removal while
# the installed converter is running, a purge: the files appear, the
# installed programs work, and nothing of the package is left afterwards.
# Needs root; it changes the machine, so it only runs where no vesmira
# package is installed already.
# Usage: deb-install.sh <.deb folder> <version>
. "$(dirname "$0")/common.sh"
dir=$1 version=$2
[ "$(id -u)" -eq 0 ] || skip "needs root (dpkg -i)"
command -v dpkg >/dev/null || skip "no dpkg"
state=$(dpkg-query -W -f='${Status}' vesmira 2>/dev/null || true)
if [[ "$state" == *" installed" ]]; then
  skip "a vesmira package is installed on this machine already; left alone"
fi
deb=$(echo "$dir"/vesmira_"$version"_*.deb)
[ -f "$deb" ] || fail "no package in $dir"

# dpkg refuses to start while another dpkg or apt holds its lock; wait for it.
run_dpkg() {
  local i out
  for i in $(seq 60); do
    if out=$(dpkg "$@" 2>&1); then return 0; fi
    grep -q 'lock' <<<"$out" || { echo "$out" >&2; return 1; }
    sleep 5
  done
  echo "$out" >&2
  return 1
}
converter=""
cleanup() {
  [ -n "$converter" ] && kill "$converter" 2>/dev/null || true
  [ -n "${window:-}" ] && kill "$window" 2>/dev/null || true
  dpkg-query -W vesmira >/dev/null 2>&1 && run_dpkg --purge vesmira >/dev/null || true
  rm -rf "$work"
}
work=$(mktemp -d)
trap cleanup EXIT

run_dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb"
[ "$(dpkg-query -W -f='${Status} ${Version}' vesmira)" = "install ok installed $version" ] ||
  fail "after dpkg -i: $(dpkg-query -W -f='${Status} ${Version}' vesmira)"
mapfile -t files < <(dpkg -L vesmira | while read -r f; do [ -f "$f" ] && echo "$f"; done)
[ ${#files[@]} -ge 15 ] || fail "dpkg -L lists only ${#files[@]} files"
for f in /usr/bin/vesmira /usr/bin/vesmira-convert /usr/share/applications/vesmira.desktop \
    /usr/share/icons/hicolor/48x48/apps/vesmira.png /usr/share/metainfo/lt.vesmira.Vesmira.metainfo.xml; do
  [ -f "$f" ] || fail "$f not installed"
done
[ "$(said_version /usr/bin/vesmira-convert)" = "$version" ] || fail "installed vesmira-convert --version"
# The window's libraries resolve (it cannot be shown here, so it is not started).
missing=$(ldd /usr/bin/vesmira | grep 'not found' || true)
[ -z "$missing" ] || fail "vesmira misses libraries: $missing"

# The installed window starts: on the X display when there is one (the
# package's Qt plugins in use), else on Qt's offscreen platform. Its
# settings go to a folder of the test's own.
start_window() {
  XDG_CONFIG_HOME=$work/config /usr/bin/vesmira </dev/null >"$work/window.out" 2>&1 &
  window=$!
}
window=""
if [ -n "${DISPLAY:-}" ] && command -v xwininfo >/dev/null; then
  start_window
  for _ in $(seq 60); do
    grep -q '"Vesmira": ("vesmira"' <<<"$(xwininfo -root -tree 2>/dev/null)" && break
    kill -0 "$window" 2>/dev/null || fail "installed vesmira ended at once: $(cat "$work/window.out")"
    sleep 1
  done
  grep -q '"Vesmira": ("vesmira"' <<<"$(xwininfo -root -tree 2>/dev/null)" || fail "installed vesmira showed no window"
  how="showed its window on $DISPLAY"
else
  export QT_QPA_PLATFORM=offscreen
  start_window
  sleep 5
  kill -0 "$window" 2>/dev/null || fail "installed vesmira ended at once: $(cat "$work/window.out")"
  how="ran on Qt's offscreen platform"
fi
kill "$window"
wait "$window" 2>/dev/null || true
window=""
echo "installed vesmira $how"

# Installed twice: dpkg replaces it in place.
run_dpkg -i "$deb" >/dev/null || fail "second dpkg -i"
[ "$(dpkg-query -W -f='${Status}' vesmira)" = "install ok installed" ] || fail "after the second install"

# Removed while the installed converter runs: the removal succeeds and the
# running converter still finishes its work.
mkfifo "$work/in"
/usr/bin/vesmira-convert -q -f 1257 -t utf-8 --no-bom -o "$work/out.txt" - <"$work/in" &
converter=$!
exec 3>"$work/in"
run_dpkg -r vesmira >/dev/null || fail "dpkg -r while vesmira-convert runs"
sample_1257 >&3
exec 3>&-
wait "$converter" || fail "the running converter failed after the removal"
converter=""
cmp -s "$work/out.txt" <(sample_utf8) || fail "the running converter wrote $(od -An -tx1 "$work/out.txt")"

for f in "${files[@]}"; do
  [ ! -e "$f" ] || fail "$f left after dpkg -r"
done
run_dpkg --purge vesmira >/dev/null || fail "dpkg --purge"
state=$(dpkg-query -W -f='${Status}' vesmira 2>/dev/null || true)
[[ -z "$state" || "$state" == *not-installed ]] || fail "after the purge dpkg says: $state"
for d in /usr/share/doc/vesmira; do
  [ ! -e "$d" ] || fail "$d left after the purge"
done
echo "dpkg: installed (${#files[@]} files), installed again, removed while running, purged; nothing left"
