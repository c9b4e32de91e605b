#!/usr/bin/env python3
"""Writes conversion/charsets/translit_table.cpp: the ASCII text written for a character
that the output charset cannot hold (--translit).

Letters lose their marks (Unicode's compatibility decomposition, marks
dropped); punctuation, symbols and box drawing get the forms below. Covers
every character of the 8-bit charsets and the common Latin and punctuation
blocks; anything else becomes "?" at run time.

  scripts/gen_translit_table.py [charmaps-dir] > conversion/charsets/translit_table.cpp
  scripts/gen_translit_table.py --check conversion/charsets/translit_table.cpp [charmaps-dir]

charmaps-dir defaults to /usr/share/i18n/charmaps.
"""
import gzip
import re
import sys
import unicodedata

CHARMAPS = ["CP770", "CP771", "CP772", "CP773", "CP774", "CP775", "CP1257",
            "ISO-8859-13", "ISO-8859-4", "ISO-8859-10"]

# Chosen by hand where decomposition gives nothing ASCII, or something poor.
MANUAL = {
    0x00A0: " ", 0x00A1: "!", 0x00A2: "c", 0x00A3: "GBP", 0x00A4: "?", 0x00A5: "JPY",
    0x00A6: "|", 0x00A7: "S", 0x00A8: '"', 0x00A9: "(C)", 0x00AB: "<<", 0x00AC: "-",
    0x00AD: "-", 0x00AE: "(R)", 0x00AF: "-", 0x00B0: "deg", 0x00B1: "+-", 0x00B4: "'",
    0x00B5: "u", 0x00B6: "P", 0x00B7: ".", 0x00B8: ",", 0x00BB: ">>", 0x00BC: "1/4",
    0x00BD: "1/2", 0x00BE: "3/4", 0x00BF: "?", 0x00C6: "AE", 0x00D0: "D", 0x00D7: "x",
    0x00D8: "O", 0x00DE: "TH", 0x00DF: "ss", 0x00E6: "ae", 0x00F0: "d", 0x00F7: "/",
    0x00F8: "o", 0x00FE: "th", 0x0110: "D", 0x0111: "d", 0x0126: "H", 0x0127: "h",
    0x0131: "i", 0x0138: "q", 0x0141: "L", 0x0142: "l", 0x014A: "N", 0x014B: "n",
    0x0152: "OE", 0x0153: "oe", 0x0166: "T", 0x0167: "t", 0x017F: "s",
    0x02C7: "^", 0x02D8: "^", 0x02D9: "'", 0x02DB: ",", 0x02DD: '"',
    0x2010: "-", 0x2011: "-", 0x2012: "-", 0x2013: "-", 0x2014: "-", 0x2015: "-",
    0x2018: "'", 0x2019: "'", 0x201A: "'", 0x201B: "'",
    0x201C: '"', 0x201D: '"', 0x201E: '"', 0x201F: '"',
    0x2020: "+", 0x2021: "+", 0x2022: "*", 0x2026: "...", 0x2030: "%o",
    0x2039: "<", 0x203A: ">", 0x2044: "/", 0x20AC: "EUR", 0x2116: "No", 0x2122: "TM",
    0x2190: "<-", 0x2192: "->", 0x2191: "^", 0x2193: "v", 0x2194: "<->",
    0x2219: ".", 0x221A: "V", 0x221E: "oo", 0x2248: "~", 0x2260: "!=", 0x2261: "=",
    0x2264: "<=", 0x2265: ">=", 0x2320: "(", 0x2321: ")", 0x25A0: "#", 0x25CB: "o",
    0x263A: ":)", 0x263B: ":)", 0x2640: "F", 0x2642: "M", 0x266A: "d", 0x266B: "d",
    0xFEFF: "",
}

# Cyrillic of the KBL code pages, letter by letter (close to ISO 9 without
# marks), and the Greek of the DOS code pages.
CYRILLIC = ["A", "B", "V", "G", "D", "E", "Zh", "Z", "I", "J", "K", "L", "M", "N", "O", "P",
            "R", "S", "T", "U", "F", "Kh", "C", "Ch", "Sh", "Sch", '"', "Y", "'", "E", "Ju", "Ja"]
for i, t in enumerate(CYRILLIC):
    MANUAL.setdefault(0x0410 + i, t)
    MANUAL.setdefault(0x0430 + i, t.lower() if t not in ('"', "'") else t)
MANUAL.update({0x0401: "E", 0x0451: "e", 0x0192: "f", 0x0393: "G", 0x0398: "Th", 0x03A3: "S",
               0x03A6: "F", 0x03A9: "O", 0x03B1: "a", 0x03B4: "d", 0x03B5: "e", 0x03C0: "p",
               0x03C3: "s", 0x03C4: "t", 0x03C6: "f", 0x20A7: "Pts", 0x2229: "n", 0x2310: "-"})

LINE = re.compile(r"^<U([0-9A-Fa-f]{4,8})>\s+/x([0-9A-Fa-f]{2})")


def charmap_chars(base):
    chars = set()
    for name in CHARMAPS:
        with gzip.open(f"{base}/{name}.gz", "rt", encoding="ascii") as f:
            for line in f:
                m = LINE.match(line.strip())
                if m:
                    chars.add(int(m.group(1), 16))
    return chars


def box_form(name):
    if "BLOCK" in name or "SHADE" in name:
        return "#"
    vertical = "VERTICAL" in name or " UP" in name or " DOWN" in name
    horizontal = "HORIZONTAL" in name or " LEFT" in name or " RIGHT" in name
    if horizontal and not vertical:
        return "=" if "DOUBLE" in name else "-"
    if vertical and not horizontal:
        return "|"
    return "+"


def translit(cp):
    if cp in MANUAL:
        return MANUAL[cp]
    ch = chr(cp)
    name = unicodedata.name(ch, "")
    if 0x2500 <= cp <= 0x259F:
        return box_form(name)
    decomposed = unicodedata.normalize("NFKD", ch)
    ascii_part = "".join(c for c in decomposed if not unicodedata.combining(c))
    if ascii_part and all(0x20 < ord(c) < 0x7F for c in ascii_part) and len(ascii_part) <= 4:
        return ascii_part
    return None


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    args = sys.argv[1:]
    check = None
    if args[:1] == ["--check"]:
        check, args = args[1], args[2:]
    base = args[0] if args else "/usr/share/i18n/charmaps"
    chars = charmap_chars(base)
    chars |= set(range(0xA0, 0x250)) | set(range(0x2000, 0x2070)) | set(range(0x20A0, 0x20C0))
    chars |= set(MANUAL)
    rows = []
    for cp in sorted(c for c in chars if c >= 0x80):
        t = translit(cp)
        if t is not None:
            assert len(t) <= 4, hex(cp)
            rows.append((cp, t))
    out = ["// Generated by scripts/gen_translit_table.py; do not edit.",
           '#include "conversion/charsets/translit_table.h"',
           "",
           "namespace vesmira {",
           "",
           "// clang-format off",
           "const TranslitEntry kTranslitTable[] = {"]
    for cp, t in rows:
        out.append(f"  {{0x{cp:04X}, {c_string(t)}}},")
    out += ["};", "const std::size_t kTranslitCount = sizeof kTranslitTable / sizeof kTranslitTable[0];",
            "// clang-format on", "", "}  // namespace vesmira"]
    text = "\n".join(out) + "\n"
    if check:
        with open(check, encoding="utf-8") as f:
            if f.read() != text:
                raise SystemExit(f"{check} differs: run {sys.argv[0]}")
        return
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
