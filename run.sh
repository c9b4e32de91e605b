#!/usr/bin/env bash
# Installs what is missing, builds Vesmira and starts its window.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}"
cmake --preset linux -DVESMIRA_BUILD_TESTS=OFF -DVESMIRA_BUILD_BENCH=OFF >/dev/null
cmake --build --preset linux -j "$(nproc)"
bin=build/linux/bin
if [ -f build/web/vesmira.html ]; then
  echo "The web page (one file, opens in any browser, sends nothing): $PWD/build/web/vesmira.html"
else
  echo "The web page is made by ./test.sh (or web/build.sh) at $PWD/build/web/vesmira.html"
fi
if [ -x "$bin/vesmira" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$bin/vesmira" "$@"
fi
if [ -x "$bin/vesmira" ]; then
  echo "No display found (DISPLAY is not set), so the window cannot open."
  echo "Convert from the command line instead:"
  echo
fi
exec "$bin/vesmira-convert" --help
