#!/usr/bin/env bash
# Builds and runs a fuzzer (not part of the CMake build): the ISO reader's
# (iso, the default) or the firmware load-option parser's (load_option).
# Needs Debian's clang-16 and libclang-rt-16-dev, and xorriso for the ISO seed.
#   tests/fuzz/build.sh [seconds] [iso|load_option]     (default 300 iso)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${FUZZ_OUT:-$root/build-fuzz}"
seconds="${1:-300}"
target="${2:-iso}"

# Clang 16 implements what libstdc++ 12's <expected> needs but doesn't yet
# announce it through __cpp_concepts; say so, or <expected> stays empty.
CXX="clang++-16 -std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined -g -O1"
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
cd "$root"

if [ "$target" = load_option ]; then
  out="$out/load_option"
  mkdir -p "$out/corpus" "$out/seeds"
  $CXX $SAN -fsanitize=fuzzer -Isrc src/startup/firmware_boot.cpp src/util/text.cpp tests/fuzz/stub_firmware.cpp \
    tests/fuzz/load_option_fuzz.cpp -o "$out/load_option_fuzz"
  # Seeds: Windows' option as a firmware stores it, and one with a path in two pieces.
  python3 - "$out/seeds" <<'PY'
import struct, sys
def u16(s): return s.encode('utf-16-le') + b'\0\0'
def node(t, st, body): return bytes([t, st]) + struct.pack('<H', len(body) + 4) + body
hd = node(4, 1, bytes(20) + bytes(range(16)) + b'\x02\x02')
end = node(0x7F, 0xFF, b'')
def option(desc, nodes): return struct.pack('<IH', 1, len(nodes)) + u16(desc) + nodes
open(sys.argv[1] + '/windows', 'wb').write(option('Windows Boot Manager', hd + node(4, 4, u16('\\EFI\\Microsoft\\Boot\\bootmgfw.efi')) + end))
open(sys.argv[1] + '/pieces', 'wb').write(option('Uxa', node(4, 4, u16('EFI')) + node(4, 4, u16('uxa/shimx64.efi')) + end))
PY
  fuzzer="$out/load_option_fuzz"
  max_len=4096
else
  mkdir -p "$out/corpus" "$out/seeds"
  srcs=(src/image/iso.cpp src/util/text.cpp src/util/json.cpp src/os/sim/input_file.cpp src/os/sim/pc.cpp)
  $CXX $SAN -fsanitize=fuzzer -Isrc -I"$out" "${srcs[@]}" tests/fuzz/iso_fuzz.cpp -o "$out/iso_fuzz"

  # Seeds: a small real image from xorriso, without its first 16 sectors.
  tree="$out/seed-tree"
  rm -rf "$tree" && mkdir -p "$tree/casper" "$tree/EFI/BOOT" "$tree/boot/grub"
  echo kernel > "$tree/casper/vmlinuz"
  echo shim > "$tree/EFI/BOOT/BOOTX64.EFI"
  echo 'source /boot/grub/uxa-setup.cfg' > "$tree/boot/grub/grub.cfg"
  xorriso -as mkisofs -quiet -iso-level 3 -o "$out/seed.iso" "$tree" 2>/dev/null
  dd if="$out/seed.iso" of="$out/seeds/xorriso" bs=2048 skip=16 count=64 status=none
  fuzzer="$out/iso_fuzz"
  max_len=131072
fi

start=$(date +%s)
set +e
"$fuzzer" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/corpus" "$out/seeds" 2>&1 | tail -25
status=${PIPESTATUS[0]}
set -e
echo "fuzzed for $(( $(date +%s) - start )) s; findings: $(ls "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-* 2>/dev/null | wc -l)"
exit "$status"
