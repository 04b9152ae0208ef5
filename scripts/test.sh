#!/usr/bin/env bash
# Runs every test: installs what is missing, builds both builds, runs the native
# unit and integration tests, the Windows tests under Wine, and the page tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

echo "== native tests"
ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== fuzzing, a short pass (scripts/fuzz.sh runs longer)"
scripts/fuzz.sh 20

echo "== Windows tests under Wine"
scripts/check-imports.sh build-win/UxaSetup.exe
export WINEDEBUG=-all WINEPREFIX="$PWD/build-win/wineprefix"
wine build-win/uxa-tests.exe
# The product starts and takes its non-window modes with their exit codes.
while read -r want args; do
  set +e
  # shellcheck disable=SC2086
  wine build-win/UxaSetup.exe $args >/dev/null 2>&1; code=$?
  set -e
  [ "$code" -eq "$want" ] || { echo "UxaSetup.exe $args exited $code, not $want"; exit 1; }
done <<'MODES'
2 --startup uxa
3 --undo Z:\no\such\folder
2 --worker not-an-order
2 --retry not-an-order
2 --release Z:\no-such-release.json
0 --test-firmware build-win\firmware-report.txt
0 --test-move-back
MODES
# The release's signing path on this build: signed, verified, labelled, and still running.
scripts/test-release.sh
# The known-folder switches against Wine's known-folder manager, in a prefix of their own.
scripts/test-wine-folders.sh

echo "== real browser profiles"
scripts/test-browsers.sh

if [ -x scripts/test-page.sh ]; then
  echo "== page tests"
  scripts/test-page.sh
fi
echo "All tests passed."
