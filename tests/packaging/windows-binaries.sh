#!/usr/bin/env bash
# The Windows programs we ship: built for the expected machine, no debug
# sections, no DLLs beyond Windows' own.
# Usage: windows-binaries.sh <pei-x86-64|pei-i386> <program.exe>...
. "$(dirname "$0")/common.sh"
format=$1
shift
[ $# -gt 0 ] || fail "no programs given"
for exe in "$@"; do
  [ -f "$exe" ] || skip "$exe is not built"
  head=$(objdump -f "$exe")
  grep -q "file format $format" <<<"$head" || fail "$exe is not $format: $head"
  sections=$(objdump -h "$exe")
  if grep -q '\.debug_' <<<"$sections"; then
    fail "$exe carries debug sections: $(grep -o '\.debug_[a-z_]*' <<<"$sections" | tr '\n' ' ')"
  fi
  dlls=$(objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  for dll in $dlls; do
    case $dll in
      kernel32.dll|user32.dll|gdi32.dll|comctl32.dll|comdlg32.dll|shell32.dll|shlwapi.dll|advapi32.dll|\
      ole32.dll|oleaut32.dll|uxtheme.dll|version.dll|msvcrt.dll|ws2_32.dll|imm32.dll|dwmapi.dll|msimg32.dll|\
      api-ms-win-*) ;;
      *) fail "$exe needs $dll, which Windows does not bring" ;;
    esac
  done
  echo "$(basename "$exe"): $format, $(stat -c %s "$exe") bytes, no debug sections, DLLs: $(echo $dlls)"
done
