#!/usr/bin/env bash
# Runs the LZ4 fuzzer for SECONDS (default 600) with a seed (default: the time);
# a finding stops it with the iteration, and the same seed plays it again.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-600}
SEED=${2:-$(date +%s)}
BUILD=${BUILD:-build}
nice cmake --build "$BUILD" --target lz4_fuzz >/dev/null
echo "lz4 fuzz: seed $SEED for ${SECONDS_TO_RUN}s"
set +e
timeout "$SECONDS_TO_RUN" "$BUILD/lz4_fuzz" 0 "$SEED"
code=$?
set -e
# timeout ends a run that found nothing with 124.
if [ "$code" -ne 124 ] && [ "$code" -ne 0 ]; then
  echo "lz4 fuzz: FINDING (seed $SEED)"
  exit 1
fi
echo "lz4 fuzz: no finding in ${SECONDS_TO_RUN}s (seed $SEED)"
