#!/usr/bin/env bash
# Repair figures from lines the model never measured, for tuning the repair
# search: for each fold R of N, the detector's model is made without every
# N-th line of data/detect/tune.txt from the R-th, and bench/repair_accuracy
# runs on those lines alone; the figures of all folds are added up. Never
# reads data/detect/score.txt. The held-out models and the program built with
# them stay in a build tree of their own (VESMIRA_DETECT_MODEL): the committed
# model and the presets' builds are never touched. The model is made from what
# this machine has installed (the translations, hunspell-lt), so a fold's
# model may differ a little from the committed one. The clean lines use the
# bench's foreign names and those of data/detect/names_tune.txt.
#   bench/repair_folds.sh [N] [OUT-FOLDER] [BUILD-FOLDER]   (default 4; each
#   fold's output, with --why, is kept in OUT-FOLDER when given; the build in
#   build/repair-folds)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
n=${1:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=${2:-$work}
mkdir -p "$out" "${3:-build/repair-folds}"
build=$(cd "${3:-build/repair-folds}" && pwd)
model=$build/detector_model.cpp
# The model's file is a source of that build: it is there before the configure step.
[ -f "$model" ] || python3 scripts/gen_detect_model.py --hold-out "0/$n" > "$model"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESMIRA_BUILD_GUI=OFF -DVESMIRA_BUILD_TESTS=OFF \
  -DVESMIRA_BUILD_BENCH=ON -DVESMIRA_DETECT_MODEL="$model" > /dev/null
for ((r = 0; r < n; ++r)); do
  python3 scripts/gen_detect_model.py --hold-out "$r/$n" > "$work/model.cpp"
  cmp -s "$work/model.cpp" "$model" || cp "$work/model.cpp" "$model"
  cmake --build "$build" --target repair_accuracy > /dev/null
  "$build/bin/repair_accuracy" data/detect/tune.txt --fold "$r/$n" --two-step 20 --why --no-speed \
    --more-names data/detect/names_tune.txt \
    > "$out/fold$r.txt"
done
python3 - "$out" "$n" <<'PY'
import re, sys
clean, steps = {}, {}
for r in range(int(sys.argv[2])):
    for line in open(f"{sys.argv[1]}/fold{r}.txt", encoding="utf-8"):
        m = re.match(r"clean, (.*): (\d+), false repairs: (\d+)", line)
        if m:
            c = clean.setdefault(m[1], [0, 0])
            c[0] += int(m[2]); c[1] += int(m[3])
        m = re.match(r"(one step|one step, sentences in capitals|two steps): .*?(\d+) of (\d+) sentences .*missed (\d+), "
                     r"mistaken (\d+)", line)
        if m:
            s = steps.setdefault(m[1], [0, 0, 0, 0])
            for i in range(4):
                s[i] += int(m[i + 2])
for what, (lines, found) in clean.items():
    print(f"clean, {what}: {lines}, false repairs: {found}")
for what, (good, made, missed, mistaken) in steps.items():
    print(f"{what}: {good} of {made} sentences ({100.0 * good / made:.2f} %); missed {missed}, mistaken {mistaken}")
PY
