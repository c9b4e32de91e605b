#!/usr/bin/env bash
# The web page's transcoder against the native portable kernel: the same loop
# (bench/web_speed.cpp) over a 64 MiB Windows-1257 file into UTF-8, built with
# g++ -O2 (the portable kernel, forced) and with em++ as the page is (run by node).
# Never part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/bench-web
mkdir -p "$out"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
sources=(conversion/charsets/charsets.cpp conversion/charsets/charset_tables.cpp conversion/charsets/charset_names.cpp conversion/charsets/catalogue.cpp
  conversion/charsets/translit_table.cpp conversion/transcode/transcode.cpp conversion/transcode/transcode_dispatch.cpp
  conversion/transcode/kernels_transcode_portable.cpp bench/web_speed.cpp)
# Natively the x86 families are built in and left aside by VESMIRA_KERNEL.
nice g++ -std=c++20 -O2 -I. "${sources[@]}" conversion/transcode/kernels_transcode_avx2.cpp conversion/transcode/kernels_transcode_avx512.cpp \
  -o "$out/native"
# And with clang, emscripten's own compiler (the installed clang-14).
if command -v clang++-14 >/dev/null; then
  nice clang++-14 -std=c++20 -O2 -I. "${sources[@]}" conversion/transcode/kernels_transcode_avx2.cpp \
    conversion/transcode/kernels_transcode_avx512.cpp -o "$out/native-clang"
fi
for simd in "" -msimd128; do
  nice em++ -std=c++20 -O2 $simd -I. "${sources[@]}" -sENVIRONMENT=node -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 \
    -o "$out/wasm${simd:+-simd}.js"
done
file=$out/input.txt
if [ ! -f "$file" ]; then
  python3 -c 'import sys
line = "Ačiū už laišką - „Žalgiris“ laimėjo! Šiauliuose žiemą šąla, o vasarą ūkininkai džiaugiasi.\r\n"
data = (line * 20000).encode("cp1257")
with open(sys.argv[1], "wb") as f:
    for _ in range((64 << 20) // len(data) + 1): f.write(data)
    f.truncate(64 << 20)' "$file"
fi
echo "native portable (g++):"; VESMIRA_KERNEL=portable "$out/native" "$file"
if [ -x "$out/native-clang" ]; then echo "native portable (clang):"; VESMIRA_KERNEL=portable "$out/native-clang" "$file"; fi
echo "wasm:";            node --no-experimental-fetch "$out/wasm.js" "$file"
echo "wasm with SIMD:";  node --no-experimental-fetch "$out/wasm-simd.js" "$file"
