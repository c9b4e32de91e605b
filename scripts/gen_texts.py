#!/usr/bin/env python3
"""Checks the Lithuanian catalogue against the texts marked in the sources and
writes the table that language/texts.cpp includes.

A marked text is a string literal (or adjacent literals) inside Tr(...),
TrFormat(...) or N_(...). Every marked text needs a translation in the
catalogue, every translation a marked text, and a translation keeps the
pattern's {0}, {1}, ... Qt's own texts (language/qt_lt.ts) need a finished
translation each. Any failure ends the build with the list of what is wrong.

  scripts/gen_texts.py --catalogue language/lt.po --root . --output texts_lt.inc SOURCE...
  scripts/gen_texts.py --check-qt language/qt_lt.ts
"""
import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

MARKED = re.compile(r'\b(?:Tr|TrFormat|N_)\(\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)[,)]')
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
PLACEHOLDER = re.compile(r"\{[0-9]\}")


def unescape_c(body):
    """The bytes of a C string literal's body."""
    out = bytearray()
    i = 0
    simple = {"n": 10, "t": 9, "r": 13, "a": 7, "b": 8, "f": 12, "v": 11, "\\": 92, '"': 34, "'": 39, "?": 63}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        n = body[i + 1]
        if n in simple:
            out.append(simple[n])
            i += 2
        elif n == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(body[i + 2:j], 16) & 0xFF)
            i = j
        elif n in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(int(body[i + 1:j], 8) & 0xFF)
            i = j
        else:
            raise ValueError("unknown escape \\" + n)
    return bytes(out)


def marked_texts(paths, root):
    found = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            source = f.read()
        for m in MARKED.finditer(source):
            text = b"".join(unescape_c(lit) for lit in LITERAL.findall(m.group(1)))
            line = source.count("\n", 0, m.start()) + 1
            found.setdefault(text, f"{os.path.relpath(path, root)}:{line}")
    return found


def unescape_po(body):
    out = []
    i = 0
    simple = {"n": "\n", "t": "\t", "\\": "\\", '"': '"'}
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body) and body[i + 1] in simple:
            out.append(simple[body[i + 1]])
            i += 2
        else:
            out.append(body[i])
            i += 1
    return "".join(out).encode("utf-8")


def read_po(path):
    """{msgid: (msgstr, fuzzy, line)} of a PO file; the header entry left out."""
    entries = {}
    problems = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    entry, field, fuzzy, start = {}, None, False, 0

    def finish():
        if "msgid" in entry and entry["msgid"]:
            if entry["msgid"] in entries:
                problems.append(f"{path}:{start}: the text is in the catalogue twice")
            entries[entry["msgid"]] = (entry.get("msgstr", b""), fuzzy, start)

    for number, raw in enumerate(lines, 1):
        line = raw.strip()
        if not line:
            finish()
            entry, field, fuzzy = {}, None, False
            continue
        if line.startswith("#,") and "fuzzy" in line:
            fuzzy = True
        elif line.startswith("#"):
            continue
        elif line.startswith("msgid ") or line.startswith("msgstr "):
            field, rest = line.split(" ", 1)
            if field == "msgid":
                start = number
            entry[field] = unescape_po(rest.strip()[1:-1])
        elif line.startswith('"'):
            entry[field] = entry.get(field, b"") + unescape_po(line[1:-1])
        else:
            problems.append(f"{path}:{number}: not understood: {raw}")
    finish()
    return entries, problems


def c_literal(data):
    out = ['"']
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif b == 0x0A:
            out.append("\\n")
        elif 0x20 <= b < 0x7F and chr(b) != "?":
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def check_qt(path):
    problems = []
    root = ET.parse(path).getroot()
    count = 0
    for context in root.iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            count += 1
            translation = message.find("translation")
            source = message.findtext("source")
            if translation is None or not (translation.text or "").strip() or translation.get("type") in (
                    "unfinished", "obsolete", "vanished"):
                problems.append(f"{path}: {name} \"{source}\" has no finished translation")
    return count, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--catalogue")
    parser.add_argument("--root", default=".")
    parser.add_argument("--output")
    parser.add_argument("--check-qt")
    parser.add_argument("sources", nargs="*")
    args = parser.parse_args()

    if args.check_qt:
        count, problems = check_qt(args.check_qt)
        for p in problems:
            print(p, file=sys.stderr)
        if problems or count == 0:
            sys.exit(1)
        return

    marked = marked_texts(args.sources, args.root)
    entries, problems = read_po(args.catalogue)
    for text, where in sorted(marked.items(), key=lambda kv: kv[1]):
        shown = text.decode("utf-8", "replace")
        if text not in entries:
            problems.append(f"{where}: no Lithuanian for \"{shown}\"")
            continue
        translation, fuzzy, line = entries[text]
        if not translation:
            problems.append(f"{args.catalogue}:{line}: \"{shown}\" is not translated")
        elif fuzzy:
            problems.append(f"{args.catalogue}:{line}: \"{shown}\" is marked fuzzy")
        elif sorted(PLACEHOLDER.findall(text.decode())) != sorted(PLACEHOLDER.findall(translation.decode())):
            problems.append(f"{args.catalogue}:{line}: the translation of \"{shown}\" changes its {{N}} places")
    for text, (_, _, line) in entries.items():
        if text not in marked:
            problems.append(f"{args.catalogue}:{line}: \"{text.decode()}\" is marked nowhere in the sources")
    if problems:
        for p in problems:
            print(p, file=sys.stderr)
        print(f"{len(problems)} problem(s) with the Lithuanian catalogue", file=sys.stderr)
        sys.exit(1)

    lines = [f"// Generated by scripts/gen_texts.py from {os.path.basename(args.catalogue)}; do not edit."]
    for text in sorted(entries):
        lines.append(f"{{{c_literal(text)}, {c_literal(entries[text][0])}}},")
    content = "\n".join(lines) + "\n"
    # Written only when it changes, so that a source edit rebuilds nothing here.
    if os.path.exists(args.output):
        with open(args.output, encoding="utf-8") as f:
            if f.read() == content:
                return
    os.makedirs(os.path.dirname(args.output), exist_ok=True)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(content)


if __name__ == "__main__":
    main()
