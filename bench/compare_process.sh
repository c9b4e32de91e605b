#!/usr/bin/env bash
# Whole-process comparison on one 256 MiB file of Lithuanian text (Windows-1257):
# vesmira-convert against iconv, tr and a dd bs=1M copy, for an 8-bit pair
# (1257 -> 775) and for UTF-8 output. Page cache warm, best of N runs, every
# output a new file. Prints the times, the ratios and the peak resident memory,
# then the peak memory for a 4 GiB file.
#
# The full conversion (every character) is timed through bench/transcode_file
# against iconv, uconv and dd on the same files, 8-bit and UTF-8 both ways;
# UTF-16LE (the same text, twice the bytes) through vesmira-convert against
# iconv, to and from UTF-8 and Windows-1257.
#
# Usage: bench/compare_process.sh [path/to/vesmira-convert]
# Environment: RUNS (default 5), BENCH_DIR (default a new folder under /tmp),
#              SKIP_4G=1 to leave out the 4 GiB run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prog="${1:-$here/build/linux/bin/vesmira-convert}"
full="${FULL_PROG:-$(dirname "$prog")/transcode_file}"
runs="${RUNS:-5}"
[ -x "$prog" ] || { echo "no program at $prog (build the linux preset first)" >&2; exit 2; }
[ -x "$full" ] || { echo "no program at $full (build the transcode_file target)" >&2; exit 2; }
command -v uconv >/dev/null || { echo "needs uconv (Debian package icu-devtools)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package 'time')" >&2; exit 2; }
command -v iconv >/dev/null || { echo "needs iconv" >&2; exit 2; }

work="${BENCH_DIR:-$(mktemp -d /tmp/vesmira-bench.XXXXXX)}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"

# --- the input: a paragraph of Lithuanian text, in Windows-1257, repeated.
cat > para.utf8 <<'TEXT'
Lietuvos Respublikos Konstitucija įsigaliojo tūkstantis devyni šimtai devyniasdešimt antraisiais
metais. Žmonės čia gyvena prie ežerų ir upių, augina rugius, kviečius, bulves ir šiltnamiuose
agurkus. Vasarą pajūryje šiltas smėlis, kopų pušynai, gintaro gabalėliai ir žuvėdrų klyksmas;
žiemą - sniegas, šaltis ir ilgi vakarai prie židinio. Ąžuolas, Čiurlionis, Ęršketas, Ėglutė,
Įlanka, Šaltinis, Ųsas, Ūkininkas, Žemaitija: visos didžiosios raidės su nosinėmis ir paukščiukais.
Senovės kalba išlaikė daug archajiškų formų, todėl ją mėgsta kalbininkai iš viso pasaulio.
„Žalgiris“ laimėjo · 10 °C.
TEXT
iconv -f UTF-8 -t WINDOWS-1257 para.utf8 > para.1257
size=$((256 << 20))
cp para.1257 in.txt
while [ "$(stat -c %s in.txt)" -lt "$size" ]; do cat in.txt in.txt > in.tmp && mv in.tmp in.txt; done
truncate -s "$size" in.txt
rm -f para.utf8 para.1257 in.tmp
iconv -f WINDOWS-1257 -t UTF-8 in.txt > in.utf8
usize=$(stat -c %s in.utf8)
iconv -f WINDOWS-1257 -t UTF-16LE in.txt > in.utf16

# tr's byte map for the same pair: the eighteen letters' Windows-1257 codes to
# their code page 775 codes.
from='\300\310\306\313\301\320\330\333\336\340\350\346\353\341\360\370\373\376'
to='\265\266\267\270\275\276\306\307\317\320\321\322\323\324\325\326\327\330'

# One round runs every command once (output removed before each), so a
# change in the machine's load falls on all of them alike; each keeps its
# best wall time, its best processor time (user + system) and the peak RSS.
declare -A cmd best cpu rss
names=(dd cat ves_8bit ves_utf8 tr_8bit iconv_8bit iconv_utf8
       dd_utf8 full_8bit full_utf8 full_from_utf8 iconv_from_utf8 uconv_8bit uconv_utf8 uconv_from_utf8
       ves_16_utf8 iconv_16_utf8 ves_utf8_16 iconv_utf8_16 ves_16_8bit iconv_16_8bit ves_8bit_16 iconv_8bit_16)
cmd[dd]="dd if=in.txt of=out.bin bs=1M status=none"
cmd[cat]="cat in.txt > out.bin"
cmd[ves_8bit]="'$prog' -q -f 1257 -t 775 -o out.bin in.txt"
cmd[ves_utf8]="'$prog' -q -f 1257 -t utf-8 -o out.bin in.txt"
cmd[tr_8bit]="tr '$from' '$to' < in.txt > out.bin"
cmd[iconv_8bit]="iconv -f WINDOWS-1257 -t CP775 in.txt > out.bin"
cmd[iconv_utf8]="iconv -f WINDOWS-1257 -t UTF-8 in.txt > out.bin"
cmd[dd_utf8]="dd if=in.utf8 of=out.bin bs=1M status=none"
cmd[full_8bit]="'$full' WINDOWS-1257 CP775 in.txt out.bin"
cmd[full_utf8]="'$full' WINDOWS-1257 UTF-8 in.txt out.bin"
cmd[full_from_utf8]="'$full' UTF-8 WINDOWS-1257 in.utf8 out.bin"
cmd[iconv_from_utf8]="iconv -f UTF-8 -t WINDOWS-1257 in.utf8 > out.bin"
cmd[uconv_8bit]="uconv -f windows-1257 -t ibm-775 in.txt > out.bin"
cmd[uconv_utf8]="uconv -f windows-1257 -t UTF-8 in.txt > out.bin"
cmd[uconv_from_utf8]="uconv -f UTF-8 -t windows-1257 in.utf8 > out.bin"
cmd[ves_16_utf8]="'$prog' -q -f UTF-16LE -t UTF-8 -o out.bin in.utf16"
cmd[iconv_16_utf8]="iconv -f UTF-16LE -t UTF-8 in.utf16 > out.bin"
cmd[ves_utf8_16]="'$prog' -q -f UTF-8 -t UTF-16LE -o out.bin in.utf8"
cmd[iconv_utf8_16]="iconv -f UTF-8 -t UTF-16LE in.utf8 > out.bin"
cmd[ves_16_8bit]="'$prog' -q -f UTF-16LE -t 1257 -o out.bin in.utf16"
cmd[iconv_16_8bit]="iconv -f UTF-16LE -t WINDOWS-1257 in.utf16 > out.bin"
cmd[ves_8bit_16]="'$prog' -q -f 1257 -t UTF-16LE -o out.bin in.txt"
cmd[iconv_8bit_16]="iconv -f WINDOWS-1257 -t UTF-16LE in.txt > out.bin"

cat in.txt > /dev/null  # warm the page cache
count=${#names[@]}
for ((round = 0; round < runs; round++)); do
  # The order turns with each round: no command always runs first (right
  # after the previous round's largest output was removed).
  for ((j = 0; j < count; j++)); do
    k=${names[$(( (round + j) % count ))]}
    rm -f out.bin
    t0=$(date +%s%N)
    /usr/bin/time -f '%M %U %S' -o rss.txt sh -c "exec ${cmd[$k]}"
    t1=$(date +%s%N)
    t=$(( (t1 - t0) / 1000 ))
    read -r m u s < <(tail -1 rss.txt)
    c=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%d", (u + s) * 1e6 }')
    if [ -z "${best[$k]:-}" ] || [ "$t" -lt "${best[$k]}" ]; then best[$k]=$t; fi
    if [ -z "${cpu[$k]:-}" ] || [ "$c" -lt "${cpu[$k]}" ]; then cpu[$k]=$c; fi
    if [ -z "${rss[$k]:-}" ] || [ "$m" -gt "${rss[$k]}" ]; then rss[$k]=$m; fi
  done
done
rm -f out.bin

secs() { awk -v u="$1" 'BEGIN { printf "%.3f", u / 1e6 }'; }
rate() { awk -v u="$1" -v s="$size" 'BEGIN { printf "%.0f", s / 1048576 / (u / 1e6) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "256 MiB of Windows-1257 Lithuanian text, best of $runs, page cache warm, new output files"
printf '%-34s %9s %9s %9s %12s\n' "command" "wall s" "MiB/s" "cpu s" "peak RSS KiB"
for k in "${names[@]}"; do
  case $k in
    dd) label="dd bs=1M (copy)";;
    cat) label="cat (copy)";;
    ves_8bit) label="vesmira-convert 1257 -> 775";;
    ves_utf8) label="vesmira-convert 1257 -> UTF-8";;
    tr_8bit) label="tr 1257 -> 775 (byte map)";;
    iconv_8bit) label="iconv 1257 -> 775";;
    iconv_utf8) label="iconv 1257 -> UTF-8";;
    dd_utf8) label="dd bs=1M (copy of the UTF-8 file)";;
    full_8bit) label="full 1257 -> 775";;
    full_utf8) label="full 1257 -> UTF-8";;
    full_from_utf8) label="full UTF-8 -> 1257";;
    iconv_from_utf8) label="iconv UTF-8 -> 1257";;
    uconv_8bit) label="uconv 1257 -> 775";;
    uconv_utf8) label="uconv 1257 -> UTF-8";;
    uconv_from_utf8) label="uconv UTF-8 -> 1257";;
    ves_16_utf8) label="vesmira-convert UTF-16LE -> UTF-8";;
    iconv_16_utf8) label="iconv UTF-16LE -> UTF-8";;
    ves_utf8_16) label="vesmira-convert UTF-8 -> UTF-16LE";;
    iconv_utf8_16) label="iconv UTF-8 -> UTF-16LE";;
    ves_16_8bit) label="vesmira-convert UTF-16LE -> 1257";;
    iconv_16_8bit) label="iconv UTF-16LE -> 1257";;
    ves_8bit_16) label="vesmira-convert 1257 -> UTF-16LE";;
    iconv_8bit_16) label="iconv 1257 -> UTF-16LE";;
  esac
  printf '%-34s %9s %9s %9s %12s\n' "$label" "$(secs "${best[$k]}")" "$(rate "${best[$k]}")" "$(secs "${cpu[$k]}")" "${rss[$k]}"
done
echo
both() { echo "wall $(ratio "${best[$1]}" "${best[$2]}"), cpu $(ratio "${cpu[$1]}" "${cpu[$2]}")"; }
echo "vesmira 8-bit / dd:      $(both ves_8bit dd)  (target <= 1.25)"
echo "vesmira UTF-8 / dd:      $(both ves_utf8 dd)  (target <= 1.50)"
echo "iconv / vesmira, 8-bit:  $(both iconv_8bit ves_8bit)  (target >= 8)"
echo "iconv / vesmira, UTF-8:  $(both iconv_utf8 ves_utf8)  (target >= 5)"
echo "tr / vesmira, 8-bit:     $(both tr_8bit ves_8bit)"
echo "full 8-bit / dd:         $(both full_8bit dd)  (target <= 1.25)"
echo "full to UTF-8 / dd:      $(both full_utf8 dd)  (target <= 1.50)"
echo "full from UTF-8 / dd:    $(both full_from_utf8 dd_utf8)  (target <= 1.50)"
echo "iconv / full, 8-bit:     $(both iconv_8bit full_8bit)  (target >= 8)"
echo "iconv / full, to UTF-8:  $(both iconv_utf8 full_utf8)  (target >= 5)"
echo "iconv / full, from UTF-8: $(both iconv_from_utf8 full_from_utf8)  (target >= 5)"
echo "uconv / full: 8-bit $(both uconv_8bit full_8bit); to UTF-8 $(both uconv_utf8 full_utf8); from UTF-8 $(both uconv_from_utf8 full_from_utf8)"
echo "iconv / vesmira, UTF-16LE: to UTF-8 $(both iconv_16_utf8 ves_16_utf8); from UTF-8 $(both iconv_utf8_16 ves_utf8_16); to 1257 $(both iconv_16_8bit ves_16_8bit); from 1257 $(both iconv_8bit_16 ves_8bit_16)"
echo "full peak RSS:           ${rss[full_8bit]} / ${rss[full_utf8]} / ${rss[full_from_utf8]} KiB  (target <= 16384)"
echo "vesmira peak RSS:        ${rss[ves_8bit]} KiB (8-bit), ${rss[ves_utf8]} KiB (UTF-8)  (target <= 16384)"

# Replacing an existing file costs a flush to disk first (the old content is
# at stake); one run, for information.
cp in.txt out.bin
t0=$(date +%s%N)
"$prog" -q -f 1257 -t 775 -o out.bin in.txt
t1=$(date +%s%N)
echo "replacing an existing 256 MiB file (flushed before the rename): $(secs $(( (t1 - t0) / 1000 ))) s"
rm -f out.bin

if [ "${SKIP_4G:-0}" != 1 ]; then
  # 4 GiB: the same text sixteen times over, converted once each way.
  for i in $(seq 16); do cat in.txt; done > big.txt
  # Write the new file out first, so its write-back does not slow the runs.
  sync
  cat big.txt > /dev/null
  for t in 775 utf-8; do
    rm -f out.bin
    sync
    t0=$(date +%s%N)
    /usr/bin/time -f %M -o rss.txt "$prog" -q -f 1257 -t "$t" -o out.bin big.txt
    t1=$(date +%s%N)
    echo "4 GiB 1257 -> $t: $(secs $(( (t1 - t0) / 1000 ))) s, output $(stat -c %s out.bin) bytes, peak RSS $(tail -1 rss.txt) KiB"
  done
  rm -f big.txt out.bin
fi
