#!/usr/bin/env bash
# Makes a small installer image that Setup accepts: an ISO 9660 file with the installer's folder,
# its start-up files and a GRUB configuration that names Setup's. For trying the flow and for tests.
# Usage: scripts/make-test-image.sh OUT.iso
set -euo pipefail
out=${1:?usage: make-test-image.sh OUT.iso}
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
mkdir -p "$src/casper" "$src/EFI/BOOT" "$src/boot/grub"
printf kernel > "$src/casper/vmlinuz"
for f in BOOTX64.EFI GRUBX64.EFI MMX64.EFI; do
  for _ in $(seq 64); do printf %s "$f"; done > "$src/EFI/BOOT/$f"
done
printf 'source /uxa-setup.cfg\n' > "$src/boot/grub/grub.cfg"
xorriso -as mkisofs -quiet -r -J -V UXA_2_0 -o "$out" "$src" 2>/dev/null
