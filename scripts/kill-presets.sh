#!/usr/bin/env bash
# Kills the install at every point on every preset the kill harness knows, and
# cuts the power there and between each write and its flush, and inside the
# undo that follows each kill (CI takes every seventh point and a seeded
# sample of the rest): the long run, with the points, the seed and the time per
# preset printed.
#   scripts/kill-presets.sh [GTEST_FILTER]          UXA_CUT_SEED=N picks the tears (the time by default)
set -euo pipefail
cd "$(dirname "$0")/.."
UXA_NATIVE_ONLY=1 scripts/build.sh >/dev/null
export UXA_KILL_STRIDE=1 UXA_INNER_STRIDE=1 UXA_CUT_ALL=1 UXA_CUT_SEED=${UXA_CUT_SEED:-$(date +%s)}
export UXA_SIM_TOOL="$PWD/build/uxa-sim" UXA_SETUP="$PWD/build/uxa-setup" UXA_SOURCE="$PWD"
start=$(date +%s)
build/unit_integration --gtest_filter="${1:-KillPresets.*:DiskWork.KilledAtEveryChange*}" |
  grep -E '^(kill points|power cuts|\[)'
echo "whole run: $(( $(date +%s) - start )) s"
