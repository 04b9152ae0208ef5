#!/usr/bin/env bash
# Kills the install at every point on every preset the kill harness knows
# (CI kills at every seventh): the long run, with the points and the time per
# preset printed.
#   scripts/kill-presets.sh [GTEST_FILTER]
set -euo pipefail
cd "$(dirname "$0")/.."
UXA_NATIVE_ONLY=1 scripts/build.sh >/dev/null
export UXA_KILL_STRIDE=1 UXA_SIM_TOOL="$PWD/build/uxa-sim" UXA_SETUP="$PWD/build/uxa-setup" UXA_SOURCE="$PWD"
build/unit_integration --gtest_filter="${1:-KillPresets.*:DiskWork.KilledAtEveryChange*}" | grep -E '^(kill points|\[)'
