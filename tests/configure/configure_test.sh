#!/usr/bin/env bash
# A build asked for the window without Qt stops at the configure step and says
# what to do; a build that leaves parts and checks out names each one, and
# registers none of those checks.
# Usage: configure_test.sh <cmake> <source> <work folder> <generator> <C compiler> <C++ compiler>
set -euo pipefail
cmake=$1 src=$2 work=$3 generator=$4 cc=$5 cxx=$6
fail() { echo "FAILED: $*" >&2; exit 1; }
mkdir -p "$work"
# configure NAME OPTION...: the output, its lines joined (CMake wraps its errors), in NAME.log.
configure() {
  local name=$1
  shift
  rm -rf "${work:?}/$name"
  "$cmake" -S "$src" -B "$work/$name" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@" \
    >"$work/$name.log" 2>&1
}
said() { tr -s ' \n' '  ' <"$work/$1.log" | grep -qF -- "$2"; }

# The window asked for, Qt hidden from the search.
if configure gui_without_qt -DVESMIRA_BUILD_GUI=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DVESMIRA_BUILD_TESTS=OFF; then
  fail "the window was configured without Qt ($work/gui_without_qt.log)"
fi
for words in "VESMIRA_BUILD_GUI is ON, but Qt 6 Widgets was not found" "qt6-base-dev" "-DVESMIRA_BUILD_GUI=OFF"; do
  said gui_without_qt "$words" || fail "configuring the window without Qt does not say \"$words\" ($work/gui_without_qt.log)"
done
[ ! -e "$work/gui_without_qt/build.ninja" ] && [ ! -e "$work/gui_without_qt/Makefile" ] ||
  fail "configuring the window without Qt wrote build files"

# No window, benchmarks or fuzzers, and the charmaps out of reach: each part left out is named.
configure left_out -DVESMIRA_BUILD_GUI=OFF -DVESMIRA_BUILD_TESTS=ON -DVESMIRA_BUILD_BENCH=OFF -DVESMIRA_FUZZ=OFF \
  -DVESMIRA_PACKAGING_TESTS=ON -DCMAKE_IGNORE_PATH=/usr/share/i18n/charmaps ||
  fail "a build without the window could not be configured ($work/left_out.log)"
while IFS= read -r line; do
  said left_out "Left out: $line" || fail "not said: \"Left out: $line\" ($work/left_out.log)"
done <<'LINES'
the windowed program, its windows and their tests (VESMIRA_BUILD_GUI is OFF)
the back-end contract's tests (VESMIRA_BUILD_GUI is OFF)
the Qt back end's tests (VESMIRA_BUILD_GUI is OFF)
forms_test (VESMIRA_BUILD_GUI is OFF)
window_ab_test (it needs the window, and VESMIRA_BUILD_GUI is OFF)
the packaging tests (the .deb holds the window, and VESMIRA_BUILD_GUI is OFF)
the benchmarks (VESMIRA_BUILD_BENCH is OFF)
the fuzzers and the replay of their saved cases (VESMIRA_FUZZ is OFF
the checks of the generated tables and of the detector's model (glibc's charmaps not found
the Win32 back end's tests (the Windows builds run them)
the Windows layer's tests (the Windows builds run them, under Wine)
LINES
# What was named is not registered (the test programs' own tests are listed
# once built; these are plain tests, listed at once).
listed=$(cd "$work/left_out" && "$(dirname "$cmake")/ctest" -N 2>/dev/null)
for name in charset_tables_generated translit_table_generated repair_tables_generated detect_model_generated \
    packaging.deb_build _replay contract_headless_test forms_test window_ab_test; do
  ! grep -qF -- "$name" <<<"$listed" || fail "$name is registered in a build that leaves it out"
done
echo "configure_test: both configurations as expected"
