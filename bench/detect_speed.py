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
    """Best wall-clock time and best CPU time (user + system) of `runs` runs:
    the machine is shared, and CPU time is what other loads disturb least."""
    wall, cpu = [], []
    for _ in range(runs):
        t = time.perf_counter()
        with open(os.devnull, "wb") as null:
            proc = subprocess.Popen(cmd, stdout=null)
            _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            raise SystemExit(f"{cmd[0]} failed")
        wall.append(time.perf_counter() - t)
        cpu.append(usage.ru_utime + usage.ru_stime)
    return min(wall), min(cpu)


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
            cat, cat_cpu = best(["cat", path], args.runs)
            det, det_cpu = best([args.program, path], args.runs)
            print(f"{name:<13} 256 MiB: wall cat {cat * 1000:6.1f} ms, detector {det * 1000:6.1f} ms, "
                  f"ratio {det / cat:.2f}; CPU cat {cat_cpu * 1000:6.1f} ms, detector {det_cpu * 1000:6.1f} ms, "
                  f"ratio {det_cpu / cat_cpu:.2f}")


if __name__ == "__main__":
    main()
