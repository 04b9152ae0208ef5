#!/usr/bin/env bash
# The whole install from the page against the disk's floor, in one run:
#   floor = dd if=IMAGE of=FILE bs=4M oflag=direct, then dd if=FILE iflag=direct bs=4M | openssl dgst -sha256
#   ours  = Install clicked to "Ready to restart" on a simulated PC (bench/install_speed.js)
# Goal: ours <= 0.6 x floor.        bench/install_speed.sh [GiB] [IMAGE]
# The image, the floor's file and the simulated PC share one folder on the disk (TMPDIR, else /var/tmp).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${UXA_BUILD:-$root/build}"
gib="${1:-4}"
work="$(mktemp -d "${TMPDIR:-/var/tmp}/uxa-install-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
image="${2:-}"
if [ -z "$image" ]; then
  # An installer image that Setup accepts, its installer's folder filled with random bytes.
  tree="$work/tree"
  mkdir -p "$tree/casper" "$tree/EFI/BOOT" "$tree/boot/grub"
  head -c "$((gib * 1024 - 1))M" /dev/urandom > "$tree/casper/filesystem.squashfs"
  printf kernel > "$tree/casper/vmlinuz"
  for f in BOOTX64.EFI GRUBX64.EFI MMX64.EFI; do head -c 1M /dev/urandom > "$tree/EFI/BOOT/$f"; done
  printf 'source ${uxa_cfg}/uxa-setup.cfg\nif [ "${uxa_installed}" ]; then true; fi\n' > "$tree/boot/grub/grub.cfg"
  xorriso -as mkisofs -quiet -r -iso-level 3 -o "$work/uxa.iso" "$tree" 2>/dev/null
  rm -rf "$tree"
  image="$work/uxa.iso"
fi
size=$(stat -c %s "$image")
echo "image: $(awk -v s="$size" 'BEGIN { printf "%.2f GiB", s / 2^30 }')"

t0=$(date +%s.%N)
dd if="$image" of="$work/floor.img" bs=4M oflag=direct status=none
t1=$(date +%s.%N)
dd if="$work/floor.img" iflag=direct bs=4M status=none | openssl dgst -sha256 >/dev/null
t2=$(date +%s.%N)
rm -f "$work/floor.img"
floor=$(awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { printf "%.3f", c - a }')
echo "floor: $floor s (dd oflag=direct $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }') s, dd iflag=direct | openssl dgst $(awk -v b="$t1" -v c="$t2" 'BEGIN { printf "%.2f", c - b }') s)"

out="$(UXA_BUILD="$build" TMPDIR="$work" node "$root/bench/install_speed.js" "$image")"
printf '%s\n' "$out" | grep -v '^INSTALL_SECONDS='
ours=$(printf '%s\n' "$out" | sed -n 's/^INSTALL_SECONDS=//p')
awk -v o="$ours" -v f="$floor" 'BEGIN { printf "ratio install/floor: %.3f (goal <= 0.6)\n", o / f }'
