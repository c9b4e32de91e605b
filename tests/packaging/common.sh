# Helpers for the package checks (sourced).
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }
# Width and height of a PNG, from its header.
png_size() {
  local hex
  hex=$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')
  [ "$(od -An -c -j1 -N3 "$1" | tr -d ' ')" = PNG ] || { echo "not-a-png"; return; }
  echo "$((16#${hex:0:8}))x$((16#${hex:8:8}))"
}
# One line "Windows-1257 text" with ą (0xE0) and Ž (0xDE), and its UTF-8 form.
sample_1257() { printf 'Laba diena \xe0\xde\r\n'; }
sample_utf8() { printf 'Laba diena \xc4\x85\xc5\xbd\r\n'; }
# The version a program reports: the last word of the first line of --version.
said_version() {
  local out
  out=$("$@" --version | tr -d '\r')
  out=${out%%$'\n'*}
  echo "${out##* }"
}
