#!/usr/bin/env bash
# Many small files converted in place, side by side with dos2unix, sed -i and
# iconv on the same tree: 10,000 subtitle-sized Windows-1257 files in 50
# folders. The commands take turns, run after run, each on a fresh copy made
# before the clock starts and left to settle (a copy and the removal of the
# last one keep a virtual disk busy for seconds after `sync`); the median of
# RUNS runs (default 5) and vesmira-convert's time over dos2unix's.
#   bench/many_files.sh [build/linux/bin/vesmira-convert] [folder on the disk to measure]
set -euo pipefail
convert=${1:-build/linux/bin/vesmira-convert}
convert=$(realpath "$convert")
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
names=("vesmira-convert -r -i" "vesmira-convert -r -i -j 1" "dos2unix (find -exec +)" "sed -i (find -exec +)"
       "iconv through xargs")
run_one() {  # INDEX: the command, on ./run
  case $1 in
    0) "$convert" -r -i -f cp1257 -t utf-8 run ;;
    1) "$convert" -r -i -j 1 -f cp1257 -t utf-8 run ;;
    2) find run -name '*.txt' -exec dos2unix -q {} + ;;
    3) find run -name '*.txt' -exec sed -i 's/a/a/' {} + ;;
    4) find run -name '*.txt' -print0 |
         xargs -0 -n1 sh -c 'iconv -f WINDOWS-1257 -t UTF-8 "$0" > "$0.new" && mv "$0.new" "$0"' ;;
  esac
}
declare -A times
for _ in $(seq "$runs"); do
  for i in "${!names[@]}"; do
    rm -rf run && cp -a tree run && sync && sleep "$settle"
    start=$(date +%s.%N)
    run_one "$i" >/dev/null 2>&1 || { echo "${names[$i]} failed" >&2; exit 1; }
    end=$(date +%s.%N)
    times[$i]+="$(echo "$end - $start" | bc) "
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for i in "${!names[@]}"; do
  printf '%-30s %6.2f s (median of %d)\n' "${names[$i]}" "$(echo "${times[$i]}" | median)" "$runs"
done
# Run by run, the converter's time over the dos2unix run that followed it.
read -ra ours <<<"${times[0]}"
read -ra theirs <<<"${times[2]}"
ratios=""
for k in "${!ours[@]}"; do ratios+="$(echo "scale=3; ${ours[$k]} / ${theirs[$k]}" | bc) "; done
printf 'vesmira-convert / dos2unix      %6.2f (median of the runs'"'"' ratios)\n' "$(echo "$ratios" | median)"
rm -rf "$work/run"
