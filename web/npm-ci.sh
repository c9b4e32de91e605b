#!/usr/bin/env bash
# puppeteer-core for the page's test, as pinned by tests/web/package-lock.json,
# into build/web/npm/node_modules (nothing is written into the sources).
#   web/npm-ci.sh [OUTDIR]     (default build/web)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/web}/npm
mkdir -p "$dir"
cp tests/web/package.json tests/web/package-lock.json "$dir/"
cd "$dir"
if ! cmp -s package-lock.json node_modules/.package-lock.json.pinned 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.json.pinned
fi
