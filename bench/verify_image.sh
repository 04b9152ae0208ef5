#!/usr/bin/env bash
# Makes a multi-GiB installer-like image with xorriso (unless one is given) and
# runs bench_verify_image on it, from the page cache and (as root) from the disk.   bench/verify_image.sh [IMAGE] [GiB]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-bench}"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_verify_image -j2 >/dev/null
image="${1:-}"
if [ -z "$image" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  gib="${2:-4}"
  mkdir -p "$work/tree/casper" "$work/tree/EFI/BOOT" "$work/tree/boot/grub"
  head -c "$((gib * 1024 - 1))M" /dev/urandom > "$work/tree/casper/filesystem.squashfs"
  echo kernel > "$work/tree/casper/vmlinuz"
  echo shim > "$work/tree/EFI/BOOT/BOOTX64.EFI"
  echo 'source /boot/grub/uxa-setup.cfg' > "$work/tree/boot/grub/grub.cfg"
  xorriso -as mkisofs -quiet -r -iso-level 3 -o "$work/uxa.iso" "$work/tree" 2>/dev/null
  rm -rf "$work/tree"
  image="$work/uxa.iso"
fi
"$build/bench_verify_image" "$image" "${RUNS:-3}"
# From the disk too, when the page cache may be dropped.
if [ "$(id -u)" -eq 0 ]; then UXA_BENCH_COLD=1 "$build/bench_verify_image" "$image" "${RUNS:-3}"; fi
