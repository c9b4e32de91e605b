#!/usr/bin/env bash
# Runs a Windows test program under 64-bit Wine with a private, quiet prefix.
#
# The prefix is made once, under a lock, so that test programs started at the
# same time on a fresh machine neither race nor run in a half-made prefix. A
# marker file says the prefix is complete; a prefix without it (an interrupted
# first start) is made again. Mono and Gecko are turned off, so no installer
# asks anything, and no menu entries are written into the user's desktop.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}"
export WINEARCH=win64
wine=${VESMIRA_WINE:-/usr/lib/wine/wine64}
wineserver=${VESMIRA_WINESERVER:-/usr/lib/wine/wineserver}
ready="$WINEPREFIX/.vesmira-ready"

make_prefix() {
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # wineboot returns before the prefix is written; the server's exit marks the end.
  "$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w || true
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-run.sh: could not make the Wine prefix $WINEPREFIX" >&2; exit 125; }
  touch "$ready"
}

if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -f "$ready" ] || make_prefix
  flock -u 9
  exec 9>&-
fi

# The first program of a Wine session starts Wine's own services, and they
# inherit its output. Started here with no output of ours, they cannot keep a
# caller such as ctest waiting for the end of a test's output until the
# session ends. The server stays up a while between test programs, so each
# start is quick, and ends by itself after the last one.
server_running() {
  local dev ino
  read -r dev ino < <(stat -L -c '%d %i' "$WINEPREFIX")
  compgen -G "/tmp/wine-*/server-$(printf '%x-%x' "$dev" "$ino")/socket" >/dev/null ||
    compgen -G "/tmp/.wine-$(id -u)/server-$(printf '%x-%x' "$dev" "$ino")/socket" >/dev/null
}
if ! server_running; then
  "$wineserver" -p15 </dev/null >/dev/null 2>&1 || true
  "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi
exec "$wine" "$@"
