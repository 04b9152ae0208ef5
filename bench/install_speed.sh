#!/usr/bin/env bash
# The whole install from the page against the image step's own bottleneck, measured in the same run:
#   disk part  = dd oflag=direct (the image onto a file) + dd iflag=direct (that file read back)
#                + dd iflag=direct (the image read), as all three lie on one disk here
#   hash part  = two SHA-256 passes over the image at `openssl speed -evp sha256`'s 16 KiB rate,
#                divided among the cores the two passes can use (at most 2)
#   bottleneck = the larger of the two
# Goals: the image step (first read to the read-back's last hash) <= 1.2 x bottleneck; the install
# (Install clicked to "Ready to restart", bench/install_speed.js) <= 1.3 x bottleneck; the worker's peak
# memory <= 64 MiB. Each run prints its timeline; the medians of the runs close.
#   bench/install_speed.sh [GiB] [IMAGE]      RUNS=3 by default
# The image, the dd files and the simulated PC share one folder on one disk (TMPDIR, else /var/tmp).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${UXA_BUILD:-$root/build}"
gib="${1:-4}"
runs="${RUNS:-3}"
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
cores=$(nproc)
hash_cores=$(( cores < 2 ? cores : 2 ))
echo "image: $(awk -v s="$size" 'BEGIN { printf "%.2f GiB", s / 2^30 }'); $cores cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
sync

secs() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: > "$work/ratios"
for run in $(seq 1 "$runs"); do
  echo "== run $run of $runs (load $(cut -d' ' -f1-3 /proc/loadavg))"
  rate_k=$(openssl speed -evp sha256 -bytes 16384 -seconds 2 2>/dev/null | awk '/^sha256/ { sub(/k$/, "", $2); print $2 }')
  read_s=$(secs dd if="$image" of=/dev/null bs=4M iflag=direct status=none)
  write_s=$(secs dd if="$image" of="$work/floor.img" bs=4M oflag=direct status=none)
  back_s=$(secs dd if="$work/floor.img" of=/dev/null bs=4M iflag=direct status=none)
  rm -f "$work/floor.img"
  disk=$(awk -v a="$read_s" -v b="$write_s" -v c="$back_s" 'BEGIN { printf "%.3f", a + b + c }')
  hash=$(awk -v s="$size" -v r="$rate_k" -v n="$hash_cores" 'BEGIN { printf "%.3f", 2 * s / (r * 1000) / n }')
  bottleneck=$(awk -v d="$disk" -v h="$hash" 'BEGIN { printf "%.3f", (d > h) ? d : h }')
  echo "disk part: $disk s (direct write $write_s + direct read-back $back_s + direct image read $read_s)"
  echo "hash part: $hash s (2 x $(awk -v s="$size" 'BEGIN { printf "%.2f", s / 1e9 }') GB at $(awk -v r="$rate_k" 'BEGIN { printf "%.0f", r / 1000 }') MB/s over $hash_cores cores)"
  echo "bottleneck: $bottleneck s ($(awk -v d="$disk" -v h="$hash" 'BEGIN { print ((d > h) ? "the disk" : "the hashing") }'))"

  out="$(UXA_BUILD="$build" TMPDIR="$work" node "$root/bench/install_speed.js" "$image")"
  printf '%s\n' "$out" | grep -v '^[A-Z_]*='
  step=$(printf '%s\n' "$out" | sed -n 's/^IMAGE_STEP_SECONDS=//p')
  install=$(printf '%s\n' "$out" | sed -n 's/^INSTALL_SECONDS=//p')
  memory=$(printf '%s\n' "$out" | sed -n 's/^WORKER_PEAK_MIB=//p')
  awk -v s="$step" -v i="$install" -v b="$bottleneck" -v m="$memory" 'BEGIN {
    printf "image step %.2f s: %.3f of the bottleneck (goal <= 1.2); install %.2f s: %.3f (goal <= 1.3); worker peak %.1f MiB (goal <= 64)\n",
      s, s / b, i, i / b, m }'
  awk -v s="$step" -v i="$install" -v b="$bottleneck" -v m="$memory" 'BEGIN { print s / b, i / b, m }' >> "$work/ratios"
done
echo "== median of $runs runs: image step $(cut -d' ' -f1 "$work/ratios" | median) x bottleneck (goal <= 1.2)," \
  "install $(cut -d' ' -f2 "$work/ratios" | median) x (goal <= 1.3), worker peak $(cut -d' ' -f3 "$work/ratios" | median) MiB (goal <= 64);" \
  "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
