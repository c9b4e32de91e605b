#!/usr/bin/env bash
# Tuning figures from lines the model never measured: for each fold R of N,
# the model is made without every N-th line of data/detect/tune.txt from the
# R-th, and scored on those lines alone; prints the mean share right per
# length (Lithuanian samples, then the not-Lithuanian ones), and of the
# answers given, how many right and wrong ones reach the threshold (0.5).
# Never reads data/detect/score.txt. The held-out models and the detector
# built with them stay in a build tree of their own (VESMIRA_DETECT_MODEL):
# the committed model and the presets' builds are never touched.
#   bench/detect_folds.sh [N] [BUILD-FOLDER]    (default 4, build/detect-folds)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
n=${1:-4}
mkdir -p "${2:-build/detect-folds}"
build=$(cd "${2:-build/detect-folds}" && pwd)
model=$build/detector_model.cpp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The model's file is a source of that build: it is there before the configure step.
[ -f "$model" ] || python3 scripts/gen_detect_model.py --hold-out "0/$n" > "$model"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESMIRA_BUILD_GUI=OFF -DVESMIRA_BUILD_TESTS=OFF \
  -DVESMIRA_BUILD_BENCH=ON -DVESMIRA_DETECT_MODEL="$model" > /dev/null
for ((r = 0; r < n; ++r)); do
  python3 scripts/gen_detect_model.py --hold-out "$r/$n" > "$work/model.cpp"
  cmp -s "$work/model.cpp" "$model" || cp "$work/model.cpp" "$model"
  cmake --build "$build" --target detect_accuracy > /dev/null
  python3 bench/detect_accuracy.py --program "$build/bin/detect_accuracy" --set tune --fold "$r/$n" --ours-only \
    --dump "$work/fold$r.tsv" > "$work/fold$r.txt"
done
python3 - "$work" <<'PY'
import glob, sys
rows = {}
for path in sorted(glob.glob(sys.argv[1] + "/fold*.txt")):
    for line in open(path, encoding="utf-8"):
        for key in ("all charsets", "CP1251", "KOI8-R", "random"):
            if line.startswith(key):
                rows.setdefault(key, []).append([float(c.split("/")[0]) for c in line[14:].split()])
print(f"{'mean of folds':<14}" + "".join(f"{n:>8}" for n in (16, 32, 64, 128)))
for key, folds in rows.items():
    print(f"{key:<14}" + "".join(f"{sum(f[i] for f in folds) / len(folds):8.2f}" for i in range(4)))
samples = [line.split("\t") for path in glob.glob(sys.argv[1] + "/fold*.tsv") for line in open(path, encoding="utf-8")]
print("reaching 0.5, all folds together:")
for n in ("16", "32", "64", "128"):
    given = [s for s in samples if s[0] == n and s[3] != "unknown"]
    right = [s for s in given if s[2] == "1"]
    wrong = [s for s in given if s[2] == "0"]
    kept = lambda rows: sum(float(s[4]) >= 0.5 for s in rows)
    print(f"  {n:>3} chars: right {100.0 * kept(right) / max(1, len(right)):6.2f} %, wrong {kept(wrong)} of {len(wrong)}")
PY
