#!/usr/bin/env bash
# Builds and runs the ISO reader's fuzzer (not part of the CMake build).
# Needs Debian's clang-16 and libclang-rt-16-dev, and xorriso for the seed.
#   tests/fuzz/build.sh [seconds]     (default 300)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${FUZZ_OUT:-$root/build-fuzz}"
seconds="${1:-300}"
mkdir -p "$out/corpus" "$out/seeds"

# Clang 16 implements what libstdc++ 12's <expected> needs but doesn't yet
# announce it through __cpp_concepts; say so, or <expected> stays empty.
CXX="clang++-16 -std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined -g -O1"
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
srcs=(src/image/iso.cpp src/util/text.cpp src/util/json.cpp src/os/sim/input_file.cpp src/os/sim/pc.cpp)
cd "$root"
$CXX $SAN -fsanitize=fuzzer -Isrc -I"$out" "${srcs[@]}" tests/fuzz/iso_fuzz.cpp -o "$out/iso_fuzz"

# Seeds: a small real image from xorriso, without its first 16 sectors.
tree="$out/seed-tree"
rm -rf "$tree" && mkdir -p "$tree/casper" "$tree/EFI/BOOT" "$tree/boot/grub"
echo kernel > "$tree/casper/vmlinuz"
echo shim > "$tree/EFI/BOOT/BOOTX64.EFI"
echo 'source /boot/grub/uxa-setup.cfg' > "$tree/boot/grub/grub.cfg"
xorriso -as mkisofs -quiet -iso-level 3 -o "$out/seed.iso" "$tree" 2>/dev/null
dd if="$out/seed.iso" of="$out/seeds/xorriso" bs=2048 skip=16 count=64 status=none

start=$(date +%s)
set +e
"$out/iso_fuzz" -max_total_time="$seconds" -max_len=131072 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/corpus" "$out/seeds" 2>&1 | tail -25
status=${PIPESTATUS[0]}
set -e
echo "fuzzed for $(( $(date +%s) - start )) s; findings: $(ls "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-* 2>/dev/null | wc -l)"
exit "$status"
