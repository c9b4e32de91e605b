#!/usr/bin/env python3
"""Detection of a 256 MiB file of Lithuanian text against reading it with cat.

Makes the file (our sentences in Windows-1257, and in UTF-8, repeated), warms
the page cache, then prints the best of N wall-clock times of `cat FILE >
/dev/null` and of `detect_accuracy FILE` (the detector reading through the
converter's own input), and their ratio.

  bench/detect_speed.py [--program build/linux/bin/detect_accuracy] [--runs 15]
"""
import argparse
import os
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def best(cmd, runs):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default=os.path.join(ROOT, "build/linux/bin/detect_accuracy"))
    ap.add_argument("--runs", type=int, default=15)
    args = ap.parse_args()
    with open(os.path.join(ROOT, "data/detect/score.txt"), encoding="utf-8") as f:
        text = f.read()
    size = 256 << 20
    with tempfile.TemporaryDirectory() as work:
        for name, encoding in (("WINDOWS-1257", "cp1257"), ("UTF-8", "utf-8")):
            block = text.encode(encoding)
            path = os.path.join(work, "in.txt")
            with open(path, "wb") as f:
                f.write((block * (size // len(block) + 1))[:size])
            subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
            cat = best(["cat", path], args.runs)
            det = best([args.program, path], args.runs)
            print(f"{name:<13} 256 MiB: cat {cat * 1000:6.1f} ms, detector {det * 1000:6.1f} ms, ratio {det / cat:.2f}")


if __name__ == "__main__":
    main()
