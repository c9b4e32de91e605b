#!/usr/bin/env bash
# The MSI under Wine, in a Wine prefix of its own made fresh for each run:
# install, files, Start-menu shortcut, uninstall entry, "Open with" keys; the
# program starts from the shortcut's target; installed twice; the PATH
# feature on request and off again; uninstall leaves nothing behind; an
# uninstall while the programs run gives a clear result and loses nothing.
# Usage: windows-msi.sh <msi> <folder of the built programs> <version> <work folder>
. "$(dirname "$0")/common.sh"
msi=$1 bin=$2 version=$3 work=$4
[ -f "$msi" ] || fail "$msi is not built (wixl and msibuild are needed: Debian packages wixl, msitools)"
here="$(cd "$(dirname "$0")/../.." && pwd)"
export WINEPREFIX=$work/wineprefix
rm -rf "$work"
mkdir -p "$work"
# Started in the background straight from the script, so that $! is the
# Wine process itself (wine-run.sh ends in exec).
# None of them may hold the converter's pipe (fd 3) open.
wine() { "$here/scripts/wine-run.sh" "$@" 3>&-; }
wineserver=${VESMIRA_WINESERVER:-/usr/lib/wine/wineserver}
# The registry reaches its files when the Wine session ends.
flush() { "$wineserver" -w; }
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
# A missing key or value reads as empty.
reg_query() { wine reg query "$@" 2>/dev/null | tr -d '\r' | grep -v '^reg: ' || true; }
reg_value() {
  local which=(/ve)
  [ -n "${2:-}" ] && which=(/v "$2")
  reg_query "$1" "${which[@]}" | sed -n 's/^    \S.*\s\+REG_[A-Z_]\+\s\+//p' | head -1
}
# Prints msiexec's exit code; each run leaves its log in the work folder.
msiexec() {
  local rc=0 n
  n=$(ls "$work"/msiexec-*.log 2>/dev/null | wc -l)
  wine msiexec "$@" /qn /l*v "$(winpath "$work/msiexec-$((n + 1)).log")" </dev/null || rc=$?
  echo $rc
}
# PATH as its entries; Wine leaves an empty entry (";") where one was removed.
path_entries() { tr ';' '\n' <<<"$1" | grep . || true; }
same_path() { [ "$(path_entries "$1")" = "$(path_entries "$2")" ]; }
runs=0
pids=()
cleanup() { local p; for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

drive=$WINEPREFIX/drive_c
dir="$drive/Program Files/Vesmira"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
env_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
product=$(msiinfo export "$msi" Property | sed -n 's/^ProductCode\t//p' | tr -d '\r')
[ -n "$product" ] || fail "no ProductCode in $msi"

wine cmd.exe /c exit
flush
( cd "$drive" && find . | sort ) >"$work/files-before"
path_before=$(reg_value "$env_key" PATH)

# Files that belong to the product and must be gone after an uninstall.
leftovers() {
  ( cd "$drive" && find . | sort ) | comm -13 "$work/files-before" - |
    grep -i -E 'vesmira|'"${product//[\{\}]/}" || true
}
registry_leftovers() {
  flush
  grep -i -n -E 'vesmira|'"${product//[\{\}]/}" "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" || true
}
shortcut() {
  find "$drive/ProgramData/Microsoft/Windows/Start Menu" "$drive"/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu \
    -name Vesmira.lnk 2>/dev/null | head -1
}

echo "== install"
rc=$(msiexec /i "$(winpath "$msi")")
[ "$rc" = 0 ] || fail "msiexec /i returned $rc"
for p in vesmira.exe vesmira-convert.exe; do
  cmp -s "$dir/$p" "$bin/$p" || fail "installed $p is not the one built"
done
cmp -s "$dir/vesmira.html" "$VESMIRA_WEB_PAGE" || fail "the installed web page is not the one built"
lnk=$(shortcut)
[ -n "$lnk" ] || fail "no Start-menu shortcut Vesmira.lnk"
echo "shortcut: ${lnk#$drive/}"
target=$(strings -a "$lnk" | grep -m1 -i '^[a-z]:\\.*\.exe$' || true)
[ "$target" = 'C:\Program Files\Vesmira\vesmira.exe' ] || fail "shortcut points to '$target'"

[ "$(reg_value "$uninstall_key\\$product" DisplayName)" = Vesmira ] || fail "no uninstall entry named Vesmira"
[ "$(reg_value "$uninstall_key\\$product" DisplayVersion)" = "$version" ] || fail "uninstall entry shows another version"
[[ "$(reg_value "$uninstall_key\\$product" UninstallString)" == *"$product"* ]] || fail "uninstall entry has no uninstall command"
open_command='"C:\Program Files\Vesmira\vesmira.exe" "%1"'
[ "$(reg_value 'HKLM\Software\Classes\Applications\vesmira.exe\shell\open\command')" = "$open_command" ] ||
  fail "Applications\\vesmira.exe open command: $(reg_value 'HKLM\Software\Classes\Applications\vesmira.exe\shell\open\command')"
[ "$(reg_value 'HKLM\Software\Classes\Vesmira.TextFile\shell\open\command')" = "$open_command" ] ||
  fail "Vesmira.TextFile open command"
grep -q '^    Vesmira.TextFile ' <<<"$(reg_query 'HKLM\Software\Classes\.txt\OpenWithProgids')" || fail ".txt does not list Vesmira.TextFile to open with"
grep -q '^    \.txt ' <<<"$(reg_query 'HKLM\Software\Classes\Applications\vesmira.exe\SupportedTypes')" || fail "vesmira.exe does not declare .txt"
[ "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\vesmira.exe')" = 'C:\Program Files\Vesmira\vesmira.exe' ] ||
  fail "no App Paths entry"
same_path "$(reg_value "$env_key" PATH)" "$path_before" || fail "PATH changed although its feature was not asked for"

echo "== start from the shortcut's target"
unix_target="$drive/${target#C:\\}"
unix_target=${unix_target//\\//}
said=$(said_version wine "$(dirname "$unix_target")/vesmira-convert.exe")
[ "$said" = "$version" ] || fail "installed vesmira-convert.exe --version says '$said'"
window_up() { grep -q '"Vesmira": ("vesmira.exe"' <<<"$(xwininfo -root -tree 2>/dev/null)"; }
start_window() {
  "$here/scripts/wine-run.sh" "$unix_target" </dev/null >"$work/window.out" 2>&1 3>&- &
  window=$!
  pids+=("$window")
  local i
  for i in $(seq 60); do
    window_up && return 0
    kill -0 "$window" 2>/dev/null || fail "vesmira.exe ended at once: $(cat "$work/window.out")"
    sleep 1
  done
  fail "vesmira.exe showed no window in 60 s"
}
stop_window() {
  kill "$window" 2>/dev/null || true
  wait "$window" 2>/dev/null || true
  ps -eo pid,args | grep -i '[v]esmira.exe' || true
}
if [ -n "${DISPLAY:-}" ] && command -v xwininfo >/dev/null; then
  start_window
  stop_window
  echo "vesmira.exe from the shortcut's target showed its window"
else
  echo "no X display: the window is not started (the converter beside it ran)"
fi

echo "== install again"
rc=$(msiexec /i "$(winpath "$msi")")
[ "$rc" = 0 ] || fail "the second msiexec /i returned $rc"
entries=$(reg_query "$uninstall_key" /s | grep -c '^    DisplayName    REG_SZ    Vesmira$' || true)
[ "$entries" = 1 ] || fail "$entries uninstall entries named Vesmira after installing twice"
cmp -s "$dir/vesmira.exe" "$bin/vesmira.exe" || fail "vesmira.exe changed by the second install"

echo "== vesmira-convert on the PATH, on request"
rc=$(msiexec /i "$(winpath "$msi")" ADDLOCAL=ConverterOnPath)
[ "$rc" = 0 ] || fail "msiexec ADDLOCAL=ConverterOnPath returned $rc"
path_on=$(reg_value "$env_key" PATH)
same_path "$path_on" "$path_before;C:\\Program Files\\Vesmira\\" || fail "PATH with the feature: $path_on"
rc=$(msiexec /i "$(winpath "$msi")" REMOVE=ConverterOnPath)
[ "$rc" = 0 ] || fail "msiexec REMOVE=ConverterOnPath returned $rc"
same_path "$(reg_value "$env_key" PATH)" "$path_before" || fail "PATH after the feature's removal: $(reg_value "$env_key" PATH)"
[ -f "$dir/vesmira-convert.exe" ] || fail "removing the PATH feature removed the program"
rc=$(msiexec /i "$(winpath "$msi")" ADDLOCAL=ConverterOnPath)
[ "$rc" = 0 ] || fail "msiexec ADDLOCAL=ConverterOnPath (again) returned $rc"

echo "== uninstall"
rc=$(msiexec /x "$(winpath "$msi")")
[ "$rc" = 0 ] || fail "msiexec /x returned $rc"
same_path "$(reg_value "$env_key" PATH)" "$path_before" || fail "PATH after the uninstall: $(reg_value "$env_key" PATH)"
left=$(leftovers)
[ -z "$left" ] || fail "left after the uninstall: $left"
left=$(registry_leftovers)
[ -z "$left" ] || fail "registry entries left after the uninstall: $left"

echo "== uninstall while the programs run"
rc=$(msiexec /i "$(winpath "$msi")")
[ "$rc" = 0 ] || fail "msiexec /i (after the uninstall) returned $rc"
mkfifo "$work/in"
"$here/scripts/wine-run.sh" "$dir/vesmira-convert.exe" -q -f 1257 -t utf-8 --no-bom -o "$(winpath "$work/out.txt")" - <"$work/in" &
converter=$!
pids+=("$converter")
exec 3>"$work/in"
running=(vesmira-convert.exe)
if [ -n "${DISPLAY:-}" ] && command -v xwininfo >/dev/null; then
  start_window
  running+=(vesmira.exe)
fi
rc=$(msiexec /x "$(winpath "$msi")")
# Windows: 0, or 3010 when the files in use go at the next restart.
[ "$rc" = 0 ] || [ "$rc" = 3010 ] || fail "msiexec /x while ${running[*]} ran returned $rc"
sample_1257 >&3
exec 3>&-
for _ in $(seq 120); do kill -0 "$converter" 2>/dev/null || break; sleep 1; done
kill -0 "$converter" 2>/dev/null && fail "the running converter did not end after its input ended"
wait "$converter" || fail "the running converter failed after the uninstall"
cmp -s "$work/out.txt" <(sample_utf8) || fail "the running converter wrote $(od -An -tx1 "$work/out.txt")"
[ ${#running[@]} -lt 2 ] || { window_up || fail "the window went away during the uninstall"; stop_window; }
[ -z "$(reg_value "$uninstall_key\\$product" DisplayName)" ] || fail "uninstall entry left after msiexec /x returned $rc"
left=$(leftovers)
allowed=$(printf './Program Files/Vesmira\n'; for p in "${running[@]}"; do printf './Program Files/Vesmira/%s\n' "$p"; done)
unexpected=$(comm -23 <(sort <<<"$left") <(sort <<<"$allowed") | grep . || true)
[ -z "$unexpected" ] || fail "left after the uninstall beside the running programs: $unexpected"
if [ -n "$left" ]; then
  echo "msiexec /x returned $rc and left the files in use: $(echo $left)"
else
  echo "msiexec /x returned $rc and removed every file"
fi
left=$(registry_leftovers)
[ -z "$left" ] || fail "registry entries left after the uninstall while running: $left"
echo "MSI under Wine: installed, started, installed twice, PATH on and off, uninstalled clean; uninstall while running: rc $rc"
