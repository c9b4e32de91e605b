#!/usr/bin/env bash
# Installs what is missing, builds every program for both systems and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)
step() { printf '\n=== %s ===\n' "$*"; }

step "Linux build and tests"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux

step "Sanitizer build, tests and bounded fuzzing"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize

step "Windows 32-bit build (the program we ship)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"

step "Windows 64-bit build and tests under Wine"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset win64

step "All tests passed"
