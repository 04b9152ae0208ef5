#!/usr/bin/env bash
# Builds Uxa Setup for Linux and runs it on a simulated PC; the page opens in a browser.
# Usage: scripts/run.sh [--preset NAME] [uxa-setup switches...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=roomy-laptop
if [ "${1:-}" = "--preset" ]; then preset=$2; shift 2; fi
scripts/install-deps.sh
UXA_NATIVE_ONLY=1 scripts/build.sh
pc="$PWD/.cache/pc-$preset"
[ -f "$pc/pc.json" ] || build/uxa-sim new "$pc" --preset "$preset"
exec build/uxa-sim run "$pc" -- "$PWD/build/uxa-setup" "$@"
