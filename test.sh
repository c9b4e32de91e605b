#!/usr/bin/env bash
# Installs what is missing, builds every program for both systems and runs every test.
#
#   ./test.sh           everything: the Linux programs and their package, the sanitizer
#                       build with every Linux test and bounded fuzzing, both Windows
#                       builds with the Windows tests and packages under Wine
#                       and the web page (WebAssembly) with its test in chromium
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
ensure_packages "${BUILD_PACKAGES[@]}" "${LINUX_TEST_PACKAGES[@]}"

jobs=$(nproc)
step() { printf '\n=== %s (at %d:%02d) ===\n' "$*" $((SECONDS / 60)) $((SECONDS % 60)); }
# Test programs run side by side; those that need the desktop's focus take
# turns (RESOURCE_LOCK desktop).
run_tests() { ctest --preset "$1" -j "$jobs" "${@:2}"; }
# The same, with a display of their own (windows, Wine, the installed program).
run_tests_on_display() { xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset "$1" -j "$jobs" "${@:2}"; }

if [ $quick = 1 ]; then
  step "Linux build and tests"
  cmake --preset linux >/dev/null
  cmake --build --preset linux -j "$jobs"
  run_tests linux -LE '^(packaging|web)$'
  step "Linux tests passed (quick run: no sanitizers, fuzzing, Windows or packages)"
  exit 0
fi

cmake --preset linux >/dev/null
cmake --preset sanitize ${VESMIRA_FUZZ_SECONDS:+"-DVESMIRA_FUZZ_SECONDS=$VESMIRA_FUZZ_SECONDS"} >/dev/null

# The Windows chain mostly waits on Wine; the Linux one keeps the cores busy
# meanwhile. Every test runs once on each system: on Linux in the sanitizer
# build (the quick run has them at full optimisation), except those that
# preload a library, which the sanitizers' runtime forbids.
# The web page first, since every package carries it; its browser test runs
# on the Linux side at the end.
web() {
  step "Web page (WebAssembly) and puppeteer-core for its test"
  rm -f build/web/.ready
  nice web/build.sh build/web
  web/npm-ci.sh build/web
  touch build/web/.ready
}
windows() {
  # On a fresh machine the cross compilers, Wine, emscripten and chromium
  # are installed meanwhile.
  ensure_packages "${WINDOWS_PACKAGES[@]}" "${WEB_PACKAGES[@]}"
  web
  step "Windows 64-bit build (the program we ship), its MSI and zip"
  cmake --preset win64 >/dev/null
  cmake --preset win32 >/dev/null
  cmake --build --preset win64 -j "$jobs"
  step "Windows tests and packages under Wine"
  run_tests_on_display win64 -E '^packaging[.]win32_'
  step "Windows 32-bit build (built, never run here) and its zip"
  cmake --build --preset win32 -j "$jobs"
  run_tests_on_display win64 -R '^packaging[.]win32_'
}
# The Linux side yields the processor to the Windows one, so that Wine's
# waits come while the Linux side still has work to do.
linux() {
  step "Linux programs (those we package) and the crash tests"
  nice cmake --build --preset linux-programs -j "$jobs"
  step "Sanitizer build, tests and bounded fuzzing"
  nice cmake --build --preset sanitize -j "$jobs"
  nice ctest --preset sanitize -j "$jobs" -LE '^web$'
  step "Waiting for the web page"
  while [ ! -e build/web/.ready ]; do
    kill -0 "$windows_chain" 2>/dev/null || { echo "The web page was not built (see $windows_log)" >&2; return 1; }
    sleep 5
  done
  step "Crash tests, the out-of-memory tests; the .deb built, checked, installed and removed (when run as root); the web page in chromium"
  run_tests_on_display linux -L '^(preload|plain|packaging|web)$'
}

mkdir -p build
rm -f build/web/.ready
windows_log=build/windows.log
# Asked here: the Windows side runs where it cannot ask for a password.
if [ "$(id -u)" -ne 0 ] && [ -n "$(missing_packages "${WINDOWS_PACKAGES[@]}")" ]; then
  sudo -v
fi
# A process group of its own, so that a failure on the Linux side stops it too.
set -m
windows </dev/null >"$windows_log" 2>&1 &
windows_chain=$!
set +m
trap 'kill -- "-$windows_chain" 2>/dev/null || true' EXIT
echo "The Windows builds and tests run beside these, into $windows_log"
linux
step "Waiting for the Windows builds and tests"
if ! wait "$windows_chain"; then
  cat "$windows_log"
  echo "The Windows builds or tests failed (above, and in $windows_log)" >&2
  exit 1
fi
grep -E '^===|tests passed|tests failed|Total Test time' "$windows_log"
ls -l build/linux/packaging-test/deb/*.deb build/win64/packages/*.msi build/win64/packages/*.zip build/win32/packages/*.zip \
  build/web/vesmira.html build/web/site/index.html

step "All tests passed"
