#!/usr/bin/env python3
"""Writes conversion/detect/detector_model.cpp: the detector's model of Lithuanian text.

The model is a letter-pair (bigram) model over a few dozen symbols: the letters
a-z and the nine Lithuanian letters with case folded away, and classes for
everything else (other Latin letters, other scripts, digits, punctuation,
typographic punctuation, signs, box drawing, controls, undefined bytes, « »).
Case has its own small table. Numbers are natural logarithms of P(next | previous).
Trigrams of the same symbols (those seen twice or more, Witten-Bell over the
pairs) rank the readings of short inputs.

Text measured: Lithuanian translations of software (gettext catalogues, read
with msgunfmt from gettext), data/detect/tune.txt (our own sentences, four times
over) and, with a small weight, the word list of hunspell-lt (each word once: it
brings the pairs that start and end words which software messages rarely hold,
such as "Ūkis"). data/detect/score.txt is never read here: it is kept for the
accuracy benchmark. The model is made from data/detect/ alone, so that any
machine makes the same file: the translations and the word list are not ours
to commit, and what depends on which packages a machine has installed is kept
there as their symbol counts (data/detect/system_counts.tsv), measured by
--measure. Only the numbers are committed.

  scripts/gen_detect_model.py [--charmaps DIR] > conversion/detect/detector_model.cpp
  scripts/gen_detect_model.py [--charmaps DIR] --check conversion/detect/detector_model.cpp
  scripts/gen_detect_model.py --hold-out R/N   (for trying it: see bench/detect_accuracy.py --fold)
  scripts/gen_detect_model.py --measure [--locale DIR] [--hunspell DIR] > data/detect/system_counts.tsv

DIR defaults: --charmaps /usr/share/i18n/charmaps (glibc's, for the code points
the charsets hold), --locale /usr/share/locale (the lt/LC_MESSAGES/*.mo there),
--hunspell /usr/share/hunspell (lt_LT.aff and lt_LT.dic).
"""
import argparse
import glob
import math
import os
import re
import subprocess
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from gen_charset_tables import CHARMAPS, read_charmap  # noqa: E402

LT_LETTERS = "ąčęėįšųūž"
(SPACE, OTHER_LATIN, NON_LATIN, DIGIT, PUNCT, TYPO, SIGN, BOX, CONTROL, UNDEFINED, ASCII_SIGN,
 QUOTE_OPEN, QUOTE_CLOSE, ASCII_QUOTE, GUILLEMET) = (0, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49)
SYMBOLS = 50
NAMES = ["_"] + [chr(c) for c in range(ord("a"), ord("z") + 1)] + list(LT_LETTERS) + [
    "LAT", "NONLAT", "DIG", "PUNCT", "TYPO", "SIGN", "BOX", "CTRL", "UNDEF", "ASIGN", "QOPEN", "QCLOSE", "AQUOTE", "GUIL"]
ASCII_PUNCT = set(".,;:!?-")
TYPOGRAPHIC = set("–—…")  # the quotes open or close: „Žodis“
NO_CASE, LOWER, UPPER = 0, 1, 2


def classify(cp):
    """(symbol, case) of a code point."""
    ch = chr(cp)
    if ch in " \t\n\r\f\v\u00a0":
        return SPACE, NO_CASE
    if cp < 0x20 or cp == 0x7F or 0x80 <= cp < 0xA0:
        return CONTROL, NO_CASE
    low = ch.lower()
    case = UPPER if ch != low else LOWER
    if len(low) != 1:
        low = ch
    if "a" <= low <= "z":
        return 1 + ord(low) - ord("a"), case
    if low in LT_LETTERS:
        return 27 + LT_LETTERS.index(low), case
    cat = unicodedata.category(ch)
    if cat.startswith("L"):
        case = UPPER if cat == "Lu" else LOWER if cat == "Ll" else NO_CASE
        if "LATIN" in unicodedata.name(ch, ""):
            return OTHER_LATIN, case
        return NON_LATIN, case
    if cat == "Nd":
        return DIGIT, NO_CASE
    # A straight quote opens a word as often as it closes one: apart from the
    # full stop and comma, which a letter hardly ever follows.
    if ch in "\"'":
        return ASCII_QUOTE, NO_CASE
    if ch in ASCII_PUNCT:
        return PUNCT, NO_CASE
    if ch in TYPOGRAPHIC:
        return TYPO, NO_CASE
    # Lithuanian quotes with „“, hardly ever with « »: as another quote they
    # would pass for the letters some code pages hold at their bytes.
    if ch in "«»":
        return GUILLEMET, NO_CASE
    if ch in "„‚(":
        return QUOTE_OPEN, NO_CASE
    if ch in "“”‘’»)":
        return QUOTE_CLOSE, NO_CASE
    if 0x2500 <= cp <= 0x259F:
        return BOX, NO_CASE
    # ASCII's signs (/ % = ...) are frequent in the measured text, the others
    # (° § ± ...) are not; only the others can be a reading of a high byte.
    return (ASCII_SIGN if cp < 0x80 else SIGN), NO_CASE


ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "r": "\r"}
NOISE = re.compile(r"%(\d+\$)?[-+ #0]*\d*(\.\d+)?[hlLqjzt]*[sdiuxXfgcp%]|%\([a-z_]+\)[sd]"
                   r"|\$\{[^}]*\}|\{[0-9a-z_]*\}|<[^>]*>|&(?=\w)|_(?=\w)|\\.")


def unescape(s):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), ""), s)


def catalogues(locale_dir):
    """The Lithuanian catalogues installed under locale_dir."""
    return sorted(glob.glob(os.path.join(locale_dir, "lt", "LC_MESSAGES", "*.mo")))


def translations(paths):
    """Every msgstr line of the catalogues."""
    for path in paths:
        out = subprocess.run(["msgunfmt", path], capture_output=True, check=True).stdout
        msgstr = False
        for line in out.decode("utf-8", "replace").splitlines():
            if line.startswith("msgstr"):
                msgstr = True
                line = line[line.index('"'):] if '"' in line else ""
            elif not line.startswith('"'):
                msgstr = False
                continue
            if msgstr and len(line) >= 2:
                yield NOISE.sub("", unescape(line[1:-1]))


STRAIGHT = str.maketrans({"„": '"', "“": '"', "”": '"', "‚": "'", "‘": "'", "’": "'"})


def own_text(hold_out=None):
    """Our sentences; with hold_out (r, n) every n-th line from the r-th is left
    out, so that the benchmark can try the model on lines it never measured."""
    with open(os.path.join(ROOT, "data/detect/tune.txt"), encoding="utf-8") as f:
        for i, line in enumerate(f):
            if hold_out is None or i % hold_out[1] != hold_out[0]:
                yield line


def with_straight_quotes(lines):
    """The lines again as a charset without „“ holds them."""
    for line in lines:
        straight = line.translate(STRAIGHT)
        if straight != line:
            yield straight


def dictionary_words(hunspell_dir):
    aff, dic = (os.path.join(hunspell_dir, "lt_LT" + ext) for ext in (".aff", ".dic"))
    encoding = "utf-8"
    with open(aff, "rb") as f:
        for raw in f:
            if raw.startswith(b"SET "):
                encoding = raw.split()[1].decode("ascii")
    with open(dic, encoding=encoding, errors="replace") as f:
        next(f)  # the count
        for line in f:
            word = line.split("/")[0].strip()
            if word:
                yield word


# Trigrams are not measured where these stand: their chance is set in the pair model.
UNMEASURED = (OTHER_LATIN, NON_LATIN, BOX, CONTROL, UNDEFINED, GUILLEMET)


def count(lines, counts=None, weight=1.0):
    """Pair, case and trigram counts: ([a][b], [case a][case b], {(a, b, c): n})."""
    if counts is None:
        counts = ([[0] * SYMBOLS for _ in range(SYMBOLS)], [[0] * 3 for _ in range(3)], {})
    pairs, cases, triples = counts
    for line in lines:
        prev2, prev, prev_case = SPACE, SPACE, NO_CASE
        for ch in line.rstrip("\n") + "\n":
            sym, case = classify(ord(ch))
            pairs[prev][sym] += weight
            if not {prev2, prev, sym} & set(UNMEASURED):
                key = (prev2, prev, sym)
                triples[key] = triples.get(key, 0) + weight
            if case != NO_CASE:
                cases[prev_case][case] += weight
            prev2, prev, prev_case = prev, sym, case
    return counts


def model(pairs, cases):
    unigram = [sum(pairs[a][b] for a in range(SYMBOLS)) + 1 for b in range(SYMBOLS)]
    # Never in Lithuanian text: their chance is set, not measured.
    for sym, p in ((UNDEFINED, 1e-9), (CONTROL, 1e-7), (BOX, 1e-5), (NON_LATIN, 1e-6), (GUILLEMET, 1e-5)):
        unigram[sym] = 0
        unigram[sym] = p * sum(unigram)
    # Foreign names keep their letters (Kraków, Müller): rare, but likelier
    # than a letter of another script inside a word.
    unigram[OTHER_LATIN] = max(unigram[OTHER_LATIN], 3e-4 * sum(unigram))
    total = sum(unigram)
    unigram = [u / total for u in unigram]
    # Short samples meet pairs the text measured never held ("Ą" starting a
    # word): a share of the plain letter frequency keeps them possible.
    mix = 0.15
    logp = []
    for a in range(SYMBOLS):
        n = sum(pairs[a])
        row = [(1 - mix) * pairs[a][b] / n + mix * unigram[b] if n else unigram[b]
               for b in range(SYMBOLS)]
        # Other scripts: a translation may name a language in its own letters,
        # yet no Lithuanian text is written in them.
        row[NON_LATIN] = unigram[NON_LATIN]
        row[GUILLEMET] = unigram[GUILLEMET]
        if a in (NON_LATIN, GUILLEMET):
            row = list(unigram)
        # Frames: a box beside a box or a space is no sign against the language,
        # one right after a letter is.
        if a == BOX:
            row = list(unigram)
            row[BOX], row[SPACE] = 0.01, 0.3
        elif 1 <= a <= OTHER_LATIN:
            row[BOX] = 1e-7
        else:
            row[BOX] = 1e-3
        s = sum(row)
        logp.append([math.log(x / s) for x in row])
    case_logp = [[0.0] * 3 for _ in range(3)]
    for a in range(3):
        n = cases[a][LOWER] + cases[a][UPPER] + 2
        for b in (LOWER, UPPER):
            case_logp[a][b] = math.log((cases[a][b] + 1) / n)
    # Text in any language and charset, for telling "Lithuanian" from "not":
    # the letters of Lithuanian are less likely in it, other letters likelier.
    background = list(unigram)
    for b in range(27, 36):
        background[b] = 0.001
    for sym, p in ((OTHER_LATIN, 0.03), (NON_LATIN, 0.05), (BOX, 0.01), (CONTROL, 1e-4),
                   (UNDEFINED, 1e-4), (SIGN, 0.01), (TYPO, 0.003), (QUOTE_OPEN, 0.002),
                   (QUOTE_CLOSE, 0.002), (GUILLEMET, 0.002)):
        background[sym] = p
    s = sum(background)
    background = [math.log(x / s) for x in background]
    # Case in that text: as often upper as in ours, whatever came before, so
    # that a line in capitals is no sign against the language.
    letters = [sum(cases[a][b] for a in range(3)) for b in range(3)]
    background_case = [0.0] + [math.log(letters[b] / (letters[LOWER] + letters[UPPER]))
                               for b in (LOWER, UPPER)]
    return logp, case_logp, background, background_case


def trigram_model(triples, logp, least=2.0):
    """ln P(c | a, b) for the trigrams seen at least `least` times, and for each
    context (a, b) seen the ln weight of the pair model for the rest: Witten-Bell,
    the pair model's share growing with the number of different followers."""
    contexts = {}
    for (a, b, c), n in triples.items():
        total, kinds = contexts.get((a, b), (0, 0))
        contexts[(a, b)] = (total + n, kinds + 1)
    probs, backoff = {}, {}
    for (a, b), (total, kinds) in contexts.items():
        backoff[(a, b)] = math.log(kinds / (total + kinds))
    for (a, b, c), n in triples.items():
        if n < least:
            continue
        total, kinds = contexts[(a, b)]
        p = n / (total + kinds) + kinds / (total + kinds) * math.exp(logp[b][c])
        probs[(a, b, c)] = math.log(p)
    return probs, backoff


def code_points(charmaps):
    cps = set(range(128))
    for _, name in CHARMAPS:
        path = os.path.join(charmaps, name + ".gz")
        if not os.path.exists(path):
            path = os.path.join(charmaps, name)
        cps.update(read_charmap(path).values())
    return sorted(cps)


SYSTEM_COUNTS = os.path.join(ROOT, "data/detect/system_counts.tsv")
# The two texts measured on a machine, in the order the model adds them.
SOURCES = ("translations", "dictionary")


def measure(locale_dir, hunspell_dir):
    """The counts of the machine's text, as data/detect/system_counts.tsv holds them."""
    paths = catalogues(locale_dir)
    if not paths:
        raise SystemExit(f"no Lithuanian catalogues under {locale_dir}")
    software = list(translations(paths))
    texts = {"translations": software + list(with_straight_quotes(software)),
             "dictionary": list(dictionary_words(hunspell_dir))}
    out = ["# Symbol counts of the Lithuanian text of one machine, which the detector's model",
           "# is made from with data/detect/tune.txt: scripts/gen_detect_model.py --measure.",
           "# The text itself is not ours to commit. Lines: source, then pair A B n, case A B n",
           "# (0 none, 1 lower, 2 upper) and trigram A B C n, trigrams as first met.",
           "# translations: " + " ".join(os.path.basename(p) for p in paths),
           "# dictionary: hunspell-lt's lt_LT.dic"]
    for source in SOURCES:
        pairs, cases, triples = count(texts[source])
        out.append(f"source\t{source}")
        for a in range(SYMBOLS):
            for b in range(SYMBOLS):
                if pairs[a][b]:
                    out.append(f"pair\t{NAMES[a]}\t{NAMES[b]}\t{pairs[a][b]:.0f}")
        for a in range(3):
            for b in range(3):
                if cases[a][b]:
                    out.append(f"case\t{a}\t{b}\t{cases[a][b]:.0f}")
        for (a, b, c), n in triples.items():
            out.append(f"trigram\t{NAMES[a]}\t{NAMES[b]}\t{NAMES[c]}\t{n:.0f}")
    return "\n".join(out) + "\n"


def read_system_counts(path):
    """{source: [(kind, symbols, n)]} from data/detect/system_counts.tsv."""
    symbol = {name: i for i, name in enumerate(NAMES)}
    sources, rows = {}, None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("#"):
                continue
            kind, *cells = line.rstrip("\n").split("\t")
            try:
                if len(cells) != {"source": 1, "pair": 3, "case": 3, "trigram": 4}.get(kind):
                    raise ValueError(kind)
                if kind == "source":
                    rows = sources.setdefault(cells[0], [])
                elif kind in ("pair", "trigram"):
                    rows.append((kind, tuple(symbol[c] for c in cells[:-1]), int(cells[-1])))
                elif kind == "case":
                    rows.append((kind, (int(cells[0]), int(cells[1])), int(cells[2])))
            except (AttributeError, IndexError, KeyError, ValueError):
                raise SystemExit(f"{path}:{number}: not a line of counts")
    if set(sources) != set(SOURCES):
        raise SystemExit(f"{path}: the sources are {', '.join(SOURCES)}")
    return sources


def add_counts(rows, counts, weight):
    """Counts read back, added one by one as counting the text adds them, so that
    the sums come out the same to the last bit."""
    pairs, cases, triples = counts
    for kind, key, n in rows:
        if kind == "pair":
            for _ in range(n):
                pairs[key[0]][key[1]] += weight
        elif kind == "case":
            for _ in range(n):
                cases[key[0]][key[1]] += weight
        else:
            for _ in range(n):
                triples[key] = triples.get(key, 0) + weight
    return counts


# Chosen on held-out folds of tune.txt (bench/detect_accuracy.py --fold).
OWN_WEIGHT = 4.0


def main():
    ap = argparse.ArgumentParser(description="The detector's model, from data/detect/.")
    ap.add_argument("--charmaps", default="/usr/share/i18n/charmaps", help="glibc's charmaps folder")
    ap.add_argument("--check", metavar="FILE", help="fail unless FILE is what would be written")
    ap.add_argument("--hold-out", metavar="R/N", help="leave every N-th line of tune.txt from the R-th out")
    ap.add_argument("--measure", action="store_true", help="write the counts of this machine's text instead")
    ap.add_argument("--locale", default="/usr/share/locale", help="where the gettext catalogues are (--measure)")
    ap.add_argument("--hunspell", default="/usr/share/hunspell", help="where lt_LT.dic is (--measure)")
    args = ap.parse_args()
    if args.measure:
        sys.stdout.write(measure(args.locale, args.hunspell))
        return
    hold_out = tuple(int(x) for x in args.hold_out.split("/")) if args.hold_out else None
    system = read_system_counts(SYSTEM_COUNTS)
    counts = add_counts(system["translations"], count([]), 1.0)
    # Our sentences are prose, as most files are; the translations are software's.
    ours = list(own_text(hold_out))
    counts = count(ours + list(with_straight_quotes(ours)), counts, weight=OWN_WEIGHT)
    pairs, cases, triples = add_counts(system["dictionary"], counts, 0.3)
    measured = sum(map(sum, pairs))
    logp, case_logp, background, background_case = model(pairs, cases)
    trigram_logp, backoff = trigram_model(triples, logp)
    out = ["// Generated by scripts/gen_detect_model.py; do not edit.",
           f"// Measured over {measured:.0f} characters of Lithuanian text.",
           '#include "conversion/detect/detector_model.h"', "",
           "namespace vesmira::detect_model {", "",
           f"static_assert(kSymbols == {SYMBOLS});", "", "// clang-format off",
           "// Symbols: " + " ".join(NAMES),
           "const CharClass kCharClasses[] = {"]
    cps = code_points(args.charmaps)
    for cp in cps:
        sym, case = classify(cp)
        out.append(f"  {{0x{cp:04X}, {sym}, {case}}},")
    out.append("};")
    out.append(f"const std::size_t kCharClassCount = {len(cps)};")
    out.append("")
    out.append("const float kPairLogProb[kSymbols][kSymbols] = {")
    for a in range(SYMBOLS):
        vals = ", ".join(f"{v:.3f}f" for v in logp[a])
        out.append(f"  /* {NAMES[a]} */ {{{vals}}},")
    out.append("};")
    out.append("const float kCaseLogProb[3][3] = {")
    for a in range(3):
        out.append("  {" + ", ".join(f"{v:.4f}f" for v in case_logp[a]) + "},")
    out.append("};")
    out.append("const bool kTrigramMeasured[kSymbols] = {" +
               ", ".join("false" if sym in UNMEASURED else "true" for sym in range(SYMBOLS)) + "};")
    out.append(f"const std::size_t kTrigramCount = {len(trigram_logp)};")
    out.append("const Trigram kTrigrams[] = {")
    for (a, b, c), v in sorted(trigram_logp.items()):
        out.append(f"  {{{(a * SYMBOLS + b) * SYMBOLS + c}, {v:.3f}f}},")
    out.append("};")
    out.append(f"const std::size_t kTrigramContextCount = {len(backoff)};")
    out.append("const Trigram kTrigramContexts[] = {")
    for (a, b), v in sorted(backoff.items()):
        out.append(f"  {{{a * SYMBOLS + b}, {v:.3f}f}},")
    out.append("};")
    out.append("const float kBackgroundLogProb[kSymbols] = {")
    out.append("  " + ", ".join(f"{v:.3f}f" for v in background))
    out.append("};")
    out.append("const float kBackgroundCaseLogProb[3] = {" +
               ", ".join(f"{v:.4f}f" for v in background_case) + "};")
    out.append("// clang-format on")
    out.append("")
    out.append("}  // namespace vesmira::detect_model")
    text = "\n".join(out) + "\n"
    if args.check:
        with open(args.check, encoding="utf-8") as f:
            if f.read() != text:
                raise SystemExit(f"{args.check} differs from what data/detect/ makes: run {sys.argv[0]}")
        return
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
