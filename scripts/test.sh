#!/usr/bin/env bash
# Runs every test: installs what is missing, builds both builds, runs the native
# unit and integration tests, the Windows tests under Wine, and the page tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

echo "== native tests"
ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== Windows tests under Wine"
export WINEDEBUG=-all WINEPREFIX="$PWD/build-win/wineprefix"
wine build-win/uxa-tests.exe
# The product starts and takes its non-window modes.
set +e
wine build-win/UxaSetup.exe --startup uxa; code=$?
set -e
[ "$code" -eq 2 ] || { echo "UxaSetup.exe --startup uxa without --state exited $code, not 2"; exit 1; }

if [ -x scripts/test-page.sh ]; then
  echo "== page tests"
  scripts/test-page.sh
fi
echo "All tests passed."
