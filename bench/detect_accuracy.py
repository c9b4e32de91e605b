#!/usr/bin/env python3
"""Detection accuracy on short samples: ours, enca -L lithuanian and uchardet side by side.

Samples of 16, 32, 64 and 128 characters, each holding at least one Lithuanian
letter, cut from data/detect/score.txt (or tune.txt with --set tune: tune on
that one, report on score.txt), written in every charset. An answer is right
when reading the bytes with it gives the text back. Text that is not
Lithuanian (Russian in CP1251 and KOI8-R from the installed Russian
translations, random bytes) is right when answered "unknown" or read back.

  bench/detect_accuracy.py [--set score|tune] [--program build/linux/bin/detect_accuracy]
                           [--samples N] [--thresholds] [--fold R/N]
                           [--charmaps /usr/share/i18n/charmaps] [--locale /usr/share/locale]

--fold R/N (with --set tune) cuts samples only from the lines of tune.txt that
`scripts/gen_detect_model.py --hold-out R/N` leaves out of the model.
"""
import argparse
import glob
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from gen_charset_tables import read_charmap  # noqa: E402

CHARMAP_FILE = {"CP770": "CP770", "CP771": "CP771", "CP772": "CP772", "CP773": "CP773",
                "CP774": "CP774", "CP775": "CP775", "WINDOWS-1257": "CP1257",
                "ISO-8859-13": "ISO-8859-13", "ISO-8859-4": "ISO-8859-4",
                "ISO-8859-10": "ISO-8859-10"}
CHARSETS = ["UTF-8"] + list(CHARMAP_FILE)
ENCA_KNOWS = ["UTF-8", "CP775", "WINDOWS-1257", "ISO-8859-13", "ISO-8859-4"]
ALIASES = {"CP1257": "WINDOWS-1257", "IBM775": "CP775", "ISO-8859-13": "ISO-8859-13",
           "ISO-8859-4": "ISO-8859-4", "UTF-8": "UTF-8", "ASCII": "ASCII", "WINDOWS-1257": "WINDOWS-1257",
           "ISO-8859-10": "ISO-8859-10"}
LT = set("ąčęėįšųūžĄČĘĖĮŠŲŪŽ")
STAND_INS = {"„": '"', "“": '"', "”": '"', "–": "-", "—": "-", "…": "...", "€": "EUR", "°": "o"}
LENGTHS = [16, 32, 64, 128]


def tables(charmaps):
    out = {}
    for name, file in CHARMAP_FILE.items():
        path = os.path.join(charmaps, file + ".gz")
        out[name] = read_charmap(path if os.path.exists(path) else path[:-3])
    return out


def encode(text, charset, t):
    if charset == "UTF-8":
        return text.encode("utf-8")
    rev = {cp: b for b, cp in t[charset].items()}
    out = bytearray()
    for ch in text:
        s = ch if ord(ch) in rev else STAND_INS.get(ch, "?")
        for c in s:
            out.append(rev[ord(c)] if ord(c) in rev else 0x3F)
    return bytes(out)


def decode(data, answer, t):
    answer = ALIASES.get(answer.upper(), answer.upper())
    if answer in t:
        table = t[answer]
        if any(b not in table for b in data):
            return None
        return "".join(chr(table[b]) for b in data)
    try:
        import codecs
        return data.decode(codecs.lookup(answer).name)
    except (LookupError, UnicodeDecodeError):
        return None


def cut_samples(text, length, count, rng):
    """Samples of `length` characters starting at a word, with a Lithuanian letter."""
    starts = [m.start() for m in re.finditer(r"(?<!\S)\S", text)]
    found = []
    for _ in range(count * 50):
        if len(found) == count:
            break
        s = rng.choice(starts)
        piece = text[s:s + length]
        if len(piece) == length and LT & set(piece):
            found.append(piece)
    return found


def russian(locale_dir):
    lines = []
    for path in sorted(glob.glob(os.path.join(locale_dir, "ru", "LC_MESSAGES", "*.mo")))[:20]:
        try:
            out = subprocess.run(["msgunfmt", path], capture_output=True, check=True).stdout
        except (OSError, subprocess.CalledProcessError):
            continue
        for line in out.decode("utf-8", "replace").splitlines():
            if line.startswith("msgstr \"") and len(line) > 30:
                lines.append(re.sub(r"%\w|\\n|_|&", "", line[8:-1]))
    return " ".join(lines)


def run_ours(program, files):
    out = subprocess.run([program], input="\n".join(files) + "\n", capture_output=True,
                         text=True, check=True).stdout
    res = {}
    for line in out.splitlines():
        path, answer, conf, ranked, evidence, margin = line.split("\t")
        res[path] = (answer, float(conf), ranked, float(evidence), float(margin))
    return res


def run_tool(cmd, files):
    res = {}
    for i in range(0, len(files), 500):
        chunk = files[i:i + 500]
        out = subprocess.run(cmd + chunk, capture_output=True, text=True).stdout
        for line in out.splitlines():
            path, _, answer = line.rpartition(": ")
            res[path] = answer.strip()
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--set", default="score", choices=["score", "tune"])
    ap.add_argument("--program", default=os.path.join(ROOT, "build/linux/bin/detect_accuracy"))
    ap.add_argument("--samples", type=int, default=200)
    ap.add_argument("--thresholds", action="store_true")
    ap.add_argument("--show-wrong", type=int, default=0)
    ap.add_argument("--evidence", action="store_true")
    ap.add_argument("--fold", help="R/N: only the tuning lines a model made with --hold-out R/N never saw")
    ap.add_argument("--dump", help="write one line per Lithuanian sample: length, charset, right, "
                    "confidence, evidence, margin, high bytes, distinct high bytes")
    ap.add_argument("--ours-only", action="store_true", help="skip enca and uchardet (quicker tuning)")
    ap.add_argument("--charmaps", default="/usr/share/i18n/charmaps", help="glibc's charmaps folder")
    ap.add_argument("--locale", default="/usr/share/locale", help="where the Russian catalogues are")
    args = ap.parse_args()
    t = tables(args.charmaps)
    rng = random.Random(10)
    with open(os.path.join(ROOT, f"data/detect/{args.set}.txt"), encoding="utf-8") as f:
        lines = list(f)
    if args.fold:
        r, n = (int(x) for x in args.fold.split("/"))
        lines = [line for i, line in enumerate(lines) if i % n == r]
    text = " ".join(line.strip() for line in lines if line.strip())
    work = tempfile.mkdtemp(prefix="vesmira-detect-")
    cases = []  # (path, group, charset, length, text)
    try:
        for length in LENGTHS:
            for i, piece in enumerate(cut_samples(text, length, args.samples, rng)):
                for cs in CHARSETS:
                    data = encode(piece, cs, t)
                    want = data.decode("utf-8") if cs == "UTF-8" else decode(data, cs, t)
                    path = os.path.join(work, f"{cs}-{length}-{i}.txt")
                    with open(path, "wb") as f:
                        f.write(data)
                    cases.append((path, "lt", cs, length, want))
        ru = russian(args.locale)
        for length in LENGTHS:
            for i in range(args.samples // 2):
                if ru:
                    s = rng.randrange(0, max(1, len(ru) - length))
                    piece = ru[s:s + length]
                    for cs, codec in (("CP1251", "cp1251"), ("KOI8-R", "koi8_r")):
                        path = os.path.join(work, f"ru-{cs}-{length}-{i}.txt")
                        with open(path, "wb") as f:
                            f.write(piece.encode(codec, "replace"))
                        cases.append((path, "other", cs, length, piece))
                path = os.path.join(work, f"random-{length}-{i}.txt")
                with open(path, "wb") as f:
                    f.write(bytes(rng.randrange(256) for _ in range(length)))
                cases.append((path, "other", "random", length, None))
        files = [c[0] for c in cases]
        ours = run_ours(args.program, files)
        others = not args.ours_only
        enca = run_tool(["enca", "-L", "lithuanian", "-i"], files) if others and shutil.which("enca") else {}
        uchardet = run_tool(["uchardet"], files) if others and shutil.which("uchardet") else {}
    finally:
        keep = {}
        for path, *_ in cases:
            with open(path, "rb") as f:
                keep[path] = f.read()
        shutil.rmtree(work, ignore_errors=True)

    def right(path, answer, want):
        if answer is None:
            return False
        return want is not None and decode(keep[path], answer, t) == want

    def known_or_right(path, answer, want):
        return answer is not None and (answer.lower() in ("unknown", "???", "empty") or right(path, answer, want))

    print(f"Samples from data/detect/{args.set}.txt, {args.samples} per length and charset.")
    print(f"{'charset':<14}" + "".join(f"{f'{n} chars: ours/enca/uchardet':>32}" for n in LENGTHS))
    totals = {}
    for cs in CHARSETS:
        row = f"{cs:<14}"
        for n in LENGTHS:
            sel = [c for c in cases if c[1] == "lt" and c[2] == cs and c[3] == n]
            cells = []
            for name, res in (("ours", ours), ("enca", enca), ("uchardet", uchardet)):
                ok = sum(right(p, res.get(p, (None,))[0] if name == "ours" else res.get(p), w)
                         for p, _, _, _, w in sel)
                totals.setdefault((name, n, "all"), [0, 0])
                totals[(name, n, "all")][0] += ok
                totals[(name, n, "all")][1] += len(sel)
                if cs in ENCA_KNOWS:
                    totals.setdefault((name, n, "enca"), [0, 0])
                    totals[(name, n, "enca")][0] += ok
                    totals[(name, n, "enca")][1] += len(sel)
                cells.append(f"{100.0 * ok / max(1, len(sel)):.1f}")
            row += f"{'/'.join(cells):>32}"
        print(row)
    for scope, label in (("all", "all charsets"), ("enca", "enca's charsets")):
        row = f"{label:<14}"[:14]
        for n in LENGTHS:
            cells = [f"{100.0 * totals[(name, n, scope)][0] / max(1, totals[(name, n, scope)][1]):.2f}"
                     for name in ("ours", "enca", "uchardet")]
            row += f"{'/'.join(cells):>32}"
        print(row)
    print("\nNot Lithuanian: answered unknown or read back right")
    for kind in ("CP1251", "KOI8-R", "random"):
        row = f"{kind:<14}"
        for n in LENGTHS:
            sel = [c for c in cases if c[1] == "other" and c[2] == kind and c[3] == n]
            cells = []
            for name, res in (("ours", ours), ("enca", enca), ("uchardet", uchardet)):
                ok = sum(known_or_right(p, res.get(p, (None,))[0] if name == "ours" else res.get(p), w)
                         for p, _, _, _, w in sel)
                cells.append(f"{100.0 * ok / max(1, len(sel)):.1f}")
            row += f"{'/'.join(cells):>32}"
        print(row)
    false_utf8 = sum(1 for p, g, cs, n, w in cases if cs not in ("UTF-8",) and ours[p][0] == "UTF-8"
                     and not right(p, "UTF-8", w))
    print(f"\nFalse UTF-8 answers for 8-bit samples (ours): {false_utf8}")

    if args.thresholds:
        print("\nThreshold: share of right Lithuanian answers kept / wrong answers kept / other text kept")
        for th in (0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9):
            for n in LENGTHS:
                sel = [c for c in cases if c[1] == "lt" and c[3] == n]
                r = [c for c in sel if right(c[0], ours[c[0]][0], c[4])]
                w = [c for c in sel if not right(c[0], ours[c[0]][0], c[4]) and ours[c[0]][0] != "unknown"]
                o = [c for c in cases if c[1] == "other" and c[3] == n and ours[c[0]][0] != "unknown"]
                print(f"  t={th:.1f} n={n:<4} right kept {100.0 * sum(ours[c[0]][1] >= th for c in r) / max(1, len(r)):6.2f}%"
                      f"  wrong kept {sum(ours[c[0]][1] >= th for c in w):4d} of {len(w):4d}"
                      f"  other kept {sum(ours[c[0]][1] >= th for c in o):4d}")
    if args.evidence:
        print("\nEvidence of the best 8-bit reading (min/5%/50%/95%/max)")
        for label, pick in (("lt right", lambda c: c[1] == "lt" and c[2] != "UTF-8" and right(c[0], ours[c[0]][0], c[4])),
                            ("lt wrong", lambda c: c[1] == "lt" and c[2] != "UTF-8" and not right(c[0], ours[c[0]][0], c[4])),
                            ("CP1251", lambda c: c[2] == "CP1251"), ("KOI8-R", lambda c: c[2] == "KOI8-R"),
                            ("random", lambda c: c[2] == "random")):
            for n in LENGTHS:
                v = sorted(ours[c[0]][3] for c in cases if c[3] == n and pick(c) and ours[c[0]][3] != 0)
                if v:
                    k = len(v)
                    print(f"  {label:<9} {n:<4} {k:5d}: {v[0]:7.1f} {v[k // 20]:7.1f} {v[k // 2]:7.1f} {v[k * 19 // 20]:7.1f} {v[-1]:7.1f}")
    if args.dump:
        with open(args.dump, "w", encoding="utf-8") as f:
            for p, g, cs, n, w in cases:
                if g != "lt":
                    continue
                a = ours[p]
                highs = [b for b in keep[p] if b >= 0x80]
                f.write(f"{n}\t{cs}\t{int(right(p, a[0], w))}\t{a[0]}\t{a[1]:.6f}\t{a[3]:.3f}\t{a[4]:.4f}"
                        f"\t{len(highs)}\t{len(set(highs))}\n")
    if args.show_wrong:
        shown = 0
        for p, g, cs, n, w in cases:
            if g == "lt" and not right(p, ours[p][0], w) and shown < args.show_wrong:
                print(f"wrong: {cs} {n} -> {ours[p]} {w!r}")
                shown += 1
        shown = 0
        for p, g, cs, n, w in cases:
            if g == "other" and not known_or_right(p, ours[p][0], w) and shown < args.show_wrong:
                print(f"not unknown: {cs} {n} -> {ours[p]} {w!r}")
                shown += 1


if __name__ == "__main__":
    main()
