#!/usr/bin/env bash
# Makes a large image (random bytes; the copy doesn't care what it holds) and runs
# bench_setup_partition on it: the copy and read-back against the image step's bottleneck,
# the image read with and without the system's cache.   bench/setup_partition.sh [IMAGE] [GiB]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
cmake --build "$build" --target bench_setup_partition -j2 >/dev/null
image="${1:-}"
if [ -z "$image" ]; then
  work="$(mktemp -d "${TMPDIR:-/var/tmp}/uxa-bench-XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  head -c "$(( ${2:-4} * 1024 ))M" /dev/urandom > "$work/uxa.iso"
  image="$work/uxa.iso"
fi
"$build/bench_setup_partition" "$image" "${RUNS:-3}"
