#!/usr/bin/env bash
# Installs what is missing, builds every program for both systems and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"

jobs=$(nproc)
step() { printf '\n=== %s ===\n' "$*"; }

step "Linux build and tests"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -LE packaging

step "Sanitizer build, tests and bounded fuzzing"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize

step "Windows 32-bit build (for 32-bit Windows) and its zip"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"

step "Windows 64-bit build (the program we ship), its MSI and zip, tests under Wine"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset win64 -LE packaging

step "Packages: .deb (installed and removed when run as root), MSI under Wine, zips"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset linux -L packaging
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset win64 -L packaging
ls -l build/linux/packaging-test/deb/*.deb build/win64/packages/*.msi build/win64/packages/*.zip build/win32/packages/*.zip

step "All tests passed"
