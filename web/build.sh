#!/usr/bin/env bash
# Builds build/web/vesmira.html: the platform-free part of conversion/ as
# WebAssembly (Debian's emscripten, offline), inlined with the page's script,
# its worker and its style into one file. Also fills build/web/site/ for
# static hosting.
#   web/build.sh [OUTDIR]     (default build/web)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/web}
mkdir -p "$out/obj"
# Debian's emscripten finds its node modules there; its cache of system
# libraries comes prebuilt and frozen.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
# The core without platform/: no file or stream entry points, no x86 kernels.
sources=(conversion/base/processor.cpp conversion/charsets/charsets.cpp conversion/charsets/charset_tables.cpp conversion/charsets/charset_names.cpp
  conversion/charsets/catalogue.cpp conversion/charsets/translit_table.cpp conversion/transcode/transcode.cpp conversion/transcode/problem.cpp conversion/transcode/transcode_dispatch.cpp
  conversion/transcode/kernels_transcode_portable.cpp conversion/detect/detector.cpp conversion/detect/scoring.cpp conversion/detect/detector_model.cpp
  conversion/repair/repair.cpp conversion/repair/repair_tables.cpp web/core.cpp)
# No -msimd128: it gains nothing measurable here (bench/web_speed.sh) and
# would shut out browsers without WebAssembly SIMD (Safari before 16.4).
flags=(-std=c++20 -O2 -I. -Wall -Wextra -Werror)
# Objects made with other flags are made again.
if [ "$(cat "$out/obj/flags" 2>/dev/null)" != "${flags[*]}" ]; then rm -f "$out"/obj/*.o; fi
echo "${flags[*]}" >"$out/obj/flags"
objs=()
for s in "${sources[@]}"; do
  o="$out/obj/$(basename "${s%.cpp}").o"
  if [ ! -e "$o" ] || [ "$s" -nt "$o" ] || [ -n "$(find conversion web -name '*.h' -newer "$o" -print -quit)" ]; then
    em++ "${flags[@]}" -c "$s" -o "$o"
  fi
  objs+=("$o")
done
em++ "${flags[@]}" "${objs[@]}" -o "$out/obj/core.js" \
  -sENVIRONMENT=worker -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB \
  -sDYNAMIC_EXECUTION=0 -sFILESYSTEM=0 -sEXIT_RUNTIME=0 -sINCOMING_MODULE_JS_API=onRuntimeInitialized \
  -sEXPORTED_FUNCTIONS=_malloc,_free -sEXPORTED_RUNTIME_METHODS=UTF8ToString
python3 web/assemble.py "$out/obj/core.js" "$out/vesmira.html"
rm -rf "$out/site"
mkdir -p "$out/site"
cp "$out/vesmira.html" "$out/site/index.html"
echo "$out/vesmira.html: $(stat -c %s "$out/vesmira.html") bytes"
