#!/usr/bin/env bash
# Writes the window's test documents and what the window must make of them:
#   tests/data/documents/<name>.in<R>.txt         the document in row R's code page (iconv)
#   tests/data/documents/<name>.in<R>.out<O>.txt  the window's output in row O (naming rule 0)
# The outputs are written by `vesmira-convert --window`; documents_test checks
# each of them against iconv, character by character, so a wrong one fails there.
#   scripts/gen_window_documents.sh build/linux/bin/vesmira-convert
set -euo pipefail
convert=${1:?the vesmira-convert to write the outputs with}
cd "$(dirname "$0")/../tests/data/documents"
make_input() {  # NAME ROW CHARSET
  iconv -f UTF-8 -t "$3" "$1.utf8.txt" > "$1.in$2.txt"
  for out in 0 1 2 3 4 5 6; do
    "$convert" --window -f "$2" -t "$out" -o "$1.in$2.out$out.txt" "$1.in$2.txt"
  done
}
make_input laiskas 4 WINDOWS-1257
make_input saskaita 1 CP775
