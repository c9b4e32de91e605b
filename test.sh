#!/usr/bin/env bash
# Installs what is missing, builds every program for both systems and runs every test.
#
#   ./test.sh           everything: Linux, sanitizers with bounded fuzzing, both Windows
#                       builds and the Windows tests under Wine
#   ./test.sh --quick   the Linux build and its tests only (the loop while working)
#
# VESMIRA_FUZZ_SECONDS bounds each fuzzer's run (default 15, tests/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")"
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac
. scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"

jobs=$(nproc)
step() { printf '\n=== %s ===\n' "$*"; }
# Test programs run side by side; those that need the desktop's focus take
# turns (RESOURCE_LOCK desktop).
run_tests() { ctest --preset "$1" -j "$jobs" "${@:2}"; }

step "Linux build and tests"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
run_tests linux -LE packaging
if [ $quick = 1 ]; then
  step "Linux tests passed (quick run: no sanitizers, fuzzing, Windows or packages)"
  exit 0
fi

step "Sanitizer build, tests and bounded fuzzing"
cmake --preset sanitize ${VESMIRA_FUZZ_SECONDS:+"-DVESMIRA_FUZZ_SECONDS=$VESMIRA_FUZZ_SECONDS"} >/dev/null
cmake --build --preset sanitize -j "$jobs"
run_tests sanitize

step "Windows 64-bit build (the program we ship), its MSI and zip"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"

step "Windows tests and packages under Wine, the 32-bit build beside them"
# The Wine tests and the MSI (in a Wine prefix of its own) mostly wait on
# Wine: the 32-bit build (built, never run here) goes on meanwhile.
cmake --preset win32 >/dev/null
mkdir -p build/win32
setsid cmake --build --preset win32 -j "$jobs" >build/win32/build.log 2>&1 &
win32_build=$!
# A failed step stops the script: the build goes with it (its own process group).
trap 'kill -- "-$win32_build" 2>/dev/null || true' EXIT
wine_tests() { xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset win64 -j "$jobs" "$@"; }
wine_tests -E '^packaging[.]win32_'
if ! wait "$win32_build"; then
  cat build/win32/build.log
  echo "Windows 32-bit build failed" >&2
  exit 1
fi
tail -n 1 build/win32/build.log
wine_tests -R '^packaging[.]win32_'

step "Linux package: .deb built, checked, installed and removed (when run as root)"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset linux -L packaging
ls -l build/linux/packaging-test/deb/*.deb build/win64/packages/*.msi build/win64/packages/*.zip build/win32/packages/*.zip

step "All tests passed"
