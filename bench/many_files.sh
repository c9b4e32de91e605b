#!/usr/bin/env bash
# Many small files converted in place, side by side with dos2unix, sed -i and
# iconv on the same tree: 10,000 subtitle-sized Windows-1257 files in 50
# folders, a fresh copy for every run, the median of RUNS runs (default 5).
#   bench/many_files.sh [build/linux/bin/vesmira-convert] [folder on the disk to measure]
set -euo pipefail
convert=${1:-build/linux/bin/vesmira-convert}
convert=$(realpath "$convert")
work=${2:-$(mktemp -d "${TMPDIR:-/var/tmp}/vesmira-many.XXXXXX")}
runs=${RUNS:-5}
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
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure() {  # NAME COMMAND...
  local name=$1
  shift
  local times=()
  for _ in $(seq "$runs"); do
    rm -rf run && cp -a tree run && sync
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "$name failed" >&2; exit 1; }
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%-34s %6.2f s (median of %d)\n' "$name" "$(printf '%s\n' "${times[@]}" | median)" "$runs"
}
measure "vesmira-convert -r -i (default -j)" "$convert" -r -i -f cp1257 -t utf-8 run
measure "vesmira-convert -r -i -j 1" "$convert" -r -i -j 1 -f cp1257 -t utf-8 run
measure "dos2unix (find -exec +)" sh -c 'find run -name "*.txt" -exec dos2unix -q {} +'
measure "sed -i (find -exec +)" sh -c 'find run -name "*.txt" -exec sed -i "s/a/a/" {} +'
measure "iconv through xargs" sh -c 'find run -name "*.txt" -print0 | xargs -0 -n1 sh -c '"'"'iconv -f WINDOWS-1257 -t UTF-8 "$0" > "$0.new" && mv "$0.new" "$0"'"'"''
rm -rf "$work/run"
