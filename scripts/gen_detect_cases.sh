#!/usr/bin/env bash
# Writes tests/detect/cases/<ANSWER>/*.txt: detection cases named by their
# answer, made with iconv from our own sentences (every tenth line of
# data/detect/score.txt, one sentence a case; a short letter of several lines
# too). UTF-16-BOM holds UTF-16 with its mark, UTF-16LE and UTF-16BE without.
# UNKNOWN holds Russian text in CP1251 and KOI8-R and random bytes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
out=tests/detect/cases
rm -rf "$out"
mkdir -p "$out"
sentences=$(awk 'NR % 10 == 1' data/detect/score.txt)
letter=$(sed -n '14,18p' data/detect/score.txt)
for cs in CP770 CP771 CP772 CP773 CP774 CP775 WINDOWS-1257 ISO-8859-13 ISO-8859-4 ISO-8859-10 UTF-8; do
  mkdir -p "$out/$cs"
  i=0
  while IFS= read -r line; do
    i=$((i + 1))
    printf '%s\n' "$line" | iconv -f UTF-8 -t "$cs//TRANSLIT" > "$out/$cs/sentence$(printf %02d $i).txt"
  done <<< "$sentences"
  printf '%s\n' "$letter" | sed 's/$/\r/' | iconv -f UTF-8 -t "$cs//TRANSLIT" > "$out/$cs/letter-crlf.txt"
done
mkdir -p "$out/UTF-8-BOM" "$out/ASCII" "$out/UNKNOWN"
printf '\xef\xbb\xbf%s\n' "$letter" > "$out/UTF-8-BOM/letter.txt"
printf '\xef\xbb\xbf' > "$out/UTF-8-BOM/mark-only.txt"
printf '\xef\xbb\xbfPlain ASCII after the mark.\n' > "$out/UTF-8-BOM/mark-ascii.txt"
printf '%s\n' "$letter" | iconv -f UTF-8 -t ASCII//TRANSLIT > "$out/ASCII/letter.txt"
printf 'Name\tValue\r\nx\t1\r\n' > "$out/ASCII/table-crlf.txt"
russian='Вчера вечером в городе прошёл сильный дождь, и улицы превратились в реки.
Мы долго ждали автобус на остановке, но он так и не пришёл.'
printf '%s\n' "$russian" | iconv -f UTF-8 -t CP1251 > "$out/UNKNOWN/russian-cp1251.txt"
printf '%s\n' "$russian" | iconv -f UTF-8 -t KOI8-R > "$out/UNKNOWN/russian-koi8r.txt"
printf '%s\n' "$russian" | iconv -f UTF-8 -t CP866 > "$out/UNKNOWN/russian-cp866.txt"
mkdir -p "$out/UTF-16LE" "$out/UTF-16BE" "$out/UTF-16-BOM"
for cs in UTF-16LE UTF-16BE; do
  printf '%s\n' "$letter" | iconv -f UTF-8 -t "$cs" > "$out/$cs/letter.txt"
  printf '%s\n' "$letter" | sed 's/$/\r/' | iconv -f UTF-8 -t "$cs" > "$out/$cs/letter-crlf.txt"
  printf '\xef\xbb\xbf%s\n' "$letter" | iconv -f UTF-8 -t "$cs" > "$out/UTF-16-BOM/letter-$cs.txt"
done
python3 -c 'import random,sys; r=random.Random(10); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(300)))' > "$out/UNKNOWN/random.bin"
python3 -c 'import random,sys; r=random.Random(11); sys.stdout.buffer.write(bytes(r.randrange(128, 256) for _ in range(300)))' > "$out/UNKNOWN/random-high.bin"
