#!/usr/bin/env bash
# Many small files converted in place, side by side with dos2unix, sed -i and
# iconv on the same tree: 10,000 subtitle-sized Windows-1257 files in 50
# folders. The commands take turns, run after run, each on a fresh copy made
# before the clock starts and left to settle (a copy and the removal of the
# last one keep a virtual disk busy for seconds after `sync`); the median of
# RUNS runs (default 5), each command's time over dos2unix's in the same
# round, and their median.
#   bench/many_files.sh [build/linux/bin/vesmira-convert] [folder on the disk to measure]
# BEFORE=path/to/an/older/vesmira-convert adds its rows, to compare builds;
# ICONV=0 leaves out iconv, whose thousands of processes take minutes a run;
# JOBS=0 leaves out the -j 1 row.
set -euo pipefail
convert=${1:-build/linux/bin/vesmira-convert}
convert=$(realpath "$convert")
before=${BEFORE:+$(realpath "$BEFORE")}
work=${2:-$(mktemp -d "${TMPDIR:-/var/tmp}/vesmira-many.XXXXXX")}
runs=${RUNS:-5}
settle=${SETTLE:-10}
sample=$(realpath "$(dirname "$0")/../tests/data/documents/laiskas.in4.txt")
mkdir -p "$work/tree"
cd "$work"
python3 - "$sample" <<'PY'
import os, sys
src = open(sys.argv[1], 'rb').read()
for i in range(10000):
    d = 'tree/d%02d' % (i % 50)
    os.makedirs(d, exist_ok=True)
    open('%s/f%05d.txt' % (d, i), 'wb').write(src[: 200 + (i % 300)])
PY
names=() commands=()
add() { names+=("$1"); commands+=("$2"); }
add "vesmira-convert -r -i" "\"\$convert\" -r -i -f cp1257 -t utf-8 run"
[ "${JOBS:-1}" = 0 ] || add "vesmira-convert -r -i -j 1" "\"\$convert\" -r -i -j 1 -f cp1257 -t utf-8 run"
[ -z "$before" ] || add "before: vesmira-convert -r -i" "\"\$before\" -r -i -f cp1257 -t utf-8 run"
add "dos2unix (find -exec +)" "find run -name '*.txt' -exec dos2unix -q {} +"
add "sed -i (find -exec +)" "find run -name '*.txt' -exec sed -i 's/a/a/' {} +"
[ "${ICONV:-1}" = 0 ] ||
  add "iconv through xargs" "find run -name '*.txt' -print0 |
    xargs -0 -n1 sh -c 'iconv -f WINDOWS-1257 -t UTF-8 \"\$0\" > \"\$0.new\" && mv \"\$0.new\" \"\$0\"'"
dos2unix_row=0
for i in "${!names[@]}"; do [[ ${names[$i]} == dos2unix* ]] && dos2unix_row=$i; done
declare -A times
for _ in $(seq "$runs"); do
  for i in "${!names[@]}"; do
    rm -rf run && cp -a tree run && sync && sleep "$settle"
    start=$(date +%s.%N)
    eval "${commands[$i]}" >/dev/null 2>&1 || { echo "${names[$i]} failed" >&2; exit 1; }
    end=$(date +%s.%N)
    times[$i]+="$(echo "$end - $start" | bc) "
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
read -ra theirs <<<"${times[$dos2unix_row]}"
for i in "${!names[@]}"; do
  # Round by round, over the dos2unix run of the same round.
  read -ra ours <<<"${times[$i]}"
  ratios=""
  for k in "${!ours[@]}"; do ratios+="$(echo "scale=3; ${ours[$k]} / ${theirs[$k]}" | bc) "; done
  printf '%-32s %6.2f s  %5.2f x dos2unix  (medians of %d; runs: %s)\n' "${names[$i]}" \
    "$(echo "${times[$i]}" | median)" "$(echo "$ratios" | median)" "$runs" "${times[$i]% }"
done
rm -rf "$work/run"
