#!/usr/bin/env bash
# Builds every fuzz target with Debian's clang and libFuzzer (AddressSanitizer
# and UBSan on) and runs each for SECONDS, JOBS at a time. A finding stops its
# target; the script then exits 1 and names the input that shows it. An input
# that runs longer than 10 s is a finding too (a walk that doesn't end).
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default 600, every target)
# Targets: iso load_option lz4 bcdedit env_block records picture grub_start firefox_bookmarks.
# FUZZ_JOBS (default 2) and FUZZ_OUT (default build-fuzz) change the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
all=(iso load_option lz4 bcdedit env_block records picture grub_start firefox_bookmarks)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
out=${FUZZ_OUT:-build-fuzz}
jobs=${FUZZ_JOBS:-2}
clang=clang++-16
command -v "$clang" >/dev/null || { echo "fuzz: $clang is missing (scripts/install-deps.sh installs it)"; exit 1; }

# The records include the version header CMake generates; write the same one from project().
mkdir -p "$out/generated"
version=$(sed -nE 's/^project\(UxaSetup VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
printf '#pragma once\n#define UXA_VERSION "%s"\n' "$version" > "$out/generated/version.h"
# Clang 16 implements what libstdc++ 12's <expected> needs but doesn't yet
# announce it through __cpp_concepts; say so, or <expected> stays empty.
cxx=("$clang" -std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined -g -O1 -Isrc -I"$out/generated"
     -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
# The parsers sit on the simulated PC's half of the OS seam; an archive of the
# part they reach is linked with each target, which takes only what it needs.
seam=(src/util/json.cpp src/util/text.cpp src/util/lz4.cpp src/os/paths.cpp src/os/cmdline.cpp src/runner/runner.cpp
      src/records/*.cpp src/os/hash_hex.cpp src/os/windows_folder_override.cpp src/os/held_folders.cpp
      src/os/sim/{pc,names,input_file,firmware,env,process,registry,clock,files,protected_dir,held_folder,write_cache,dir_list,file_time,crypto,hash,person}.cpp)
libs=(-lcrypto -llz4 -licuuc)

sources() {
  case "$1" in
    iso) echo src/image/iso.cpp ;;
    load_option) echo src/startup/firmware_boot.cpp ;;
    lz4) echo -DUXA_LIBFUZZER ;;
    bcdedit) echo src/startup/boot_entries.cpp ;;
    env_block) echo src/startup/env_block.cpp ;;
    records) echo ;;
    picture) echo src/transfer/picture.cpp ;;
    grub_start) echo src/image/grub_start.cpp src/image/fat_file.cpp ;;
    firefox_bookmarks) echo src/browsers/{firefox_bookmarks,sqlite,rules}.cpp src/os/sqlite_api.cpp src/os/sim/sqlite.cpp ;;
    *) echo "fuzz: no target $1" >&2; return 1 ;;
  esac
}

# Each seam file once, into $out/seam.a (kept while the sources are older).
archive() {
  mkdir -p "$out/seam"
  local objs=() f o
  for f in "${seam[@]}"; do
    o="$out/seam/$(echo "$f" | tr / _).o"
    objs+=("$o")
    [ "$o" -nt "$f" ] || nice "${cxx[@]}" -c "$f" -o "$o"
  done
  rm -f "$out/seam.a"
  ar rcs "$out/seam.a" "${objs[@]}"
}

# Seeds: small valid inputs of each kind.
seed() {
  local t=$1 dir=$2
  case "$t" in
    iso)
      local tree="$out/seed-tree"
      rm -rf "$tree" && mkdir -p "$tree/casper" "$tree/EFI/BOOT" "$tree/boot/grub"
      echo kernel > "$tree/casper/vmlinuz"
      echo shim > "$tree/EFI/BOOT/BOOTX64.EFI"
      echo 'source /boot/grub/uxa-setup.cfg' > "$tree/boot/grub/grub.cfg"
      xorriso -as mkisofs -quiet -iso-level 3 -r -J -o "$out/seed.iso" "$tree" 2>/dev/null
      # The input starts at sector 16: the target reads the sectors before it as zeros.
      dd if="$out/seed.iso" of="$dir/xorriso" bs=2048 skip=16 count=64 status=none ;;
    load_option)
      python3 - "$dir" <<'PY'
import struct, sys
def u16(s): return s.encode('utf-16-le') + b'\0\0'
def node(t, st, body): return bytes([t, st]) + struct.pack('<H', len(body) + 4) + body
hd = node(4, 1, bytes(20) + bytes(range(16)) + b'\x02\x02')
end = node(0x7F, 0xFF, b'')
def option(desc, nodes): return struct.pack('<IH', 1, len(nodes)) + u16(desc) + nodes
open(sys.argv[1] + '/windows', 'wb').write(option('Windows Boot Manager', hd + node(4, 4, u16('\\EFI\\Microsoft\\Boot\\bootmgfw.efi')) + end))
open(sys.argv[1] + '/pieces', 'wb').write(option('Uxa', node(4, 4, u16('EFI')) + node(4, 4, u16('uxa/shimx64.efi')) + end))
PY
      ;;
    lz4)
      # Data to compress (an odd first byte); mutations turn it into blocks to decode.
      printf 'uxa uxa uxa uxa uxa uxa uxa uxa setup setup setup' > "$dir/text"
      { printf '\001\000\000'; cat "$dir/text"; } > "$dir/compress"
      rm "$dir/text" ;;
    bcdedit)
      printf 'Windows Boot Manager\n--------------------\nidentifier              {bootmgr}\ndevice                  partition=\\Device\\HarddiskVolume1\npath                    \\EFI\\Microsoft\\Boot\\bootmgfw.efi\n' > "$dir/bootmgr"
      printf 'Firmware Boot Manager\n---------------------\nidentifier              {fwbootmgr}\ndisplayorder            {9dea862c-5cdd-4e70-acc1-f32b344d4795}\n                        {c1b2c3d4-0000-0000-0000-000000000001}\ntimeout                 0\n' > "$dir/fwbootmgr" ;;
    env_block)
      { printf '# GRUB Environment Block\nuxa_armed=1\nuxa_installed=0\nodd=a\\\nb\\\\\n'; head -c 960 /dev/zero | tr '\0' '#'; } > "$dir/grubenv" ;;
    records)
      printf '{"disk":0,"created":["{aaaaaaaa-0000-0000-0000-000000000001}"],"esp_dir":true,"bitlocker":false,"efi_before":["Microsoft"],"esp_letter":"Z","moved":[]}' > "$dir/journal" ;;
    grub_start)
      # A small GRUB-like image: a PE with a mods section holding a FAT memdisk and a prefix.
      python3 - "$dir" "$out" <<'PY'
import struct, subprocess, sys
fat = sys.argv[2] + '/seed-memdisk'
open(sys.argv[2] + '/seed-grub.cfg', 'w').write('if [ -e $prefix/x86_64-efi/grub.cfg ]; then\n\tsource $prefix/x86_64-efi/grub.cfg\nfi\n')
subprocess.run(['rm', '-f', fat])
subprocess.run(['mkfs.vfat', '-C', fat, '64'], check=True, stdout=subprocess.DEVNULL)
subprocess.run(['mcopy', '-i', fat, sys.argv[2] + '/seed-grub.cfg', '::/grub.cfg'], check=True)
def obj(t, b):
    b += bytes(-len(b) % 8)
    return struct.pack('<II', t, len(b) + 8) + b
mods = obj(1, open(fat, 'rb').read()) + obj(3, b'/EFI/debian\0')
mods = struct.pack('<IIQQ', 0x676d696d, 0, 24, 24 + len(mods)) + mods
pe = bytearray(0x200)
pe[0:2] = b'MZ'
struct.pack_into('<I', pe, 0x3c, 0x40)
pe[0x40:0x44] = b'PE\0\0'
struct.pack_into('<HH', pe, 0x44, 0x8664, 1)
struct.pack_into('<8sIIII', pe, 0x58, b'mods', len(mods), 0x1000, len(mods), 0x200)
open(sys.argv[1] + '/grub', 'wb').write(bytes(pe) + mods)
PY
      ;;
    picture)
      printf 'container\377\330\377\340\000\020JFIF\000rest\377\331tail\211PNG\r\n\032\n\000\000\000\rIHDRxxxxIEND\256B`\202' > "$dir/container" ;;
    firefox_bookmarks)
      # Rows of id, type, fk, parent, guid (see the target). A sound tree: root,
      # menu, a folder with a bookmark in it; then, without the primary key,
      # folder 3 twice inside itself, which doubles the walk at every level.
      printf '\001\001\002\000\014\000\002\002\000\001\001\003\002\000\002\006\011\001\001\003\006' > "$dir/tree"
      printf '\000\001\002\000\000\000\002\002\000\001\001\003\002\000\002\006\003\002\000\003\006\003\002\000\003\006\011\001\001\003\006' > "$dir/doubling" ;;
  esac
}

build() {
  local t=$1 dir="$out/$t"
  mkdir -p "$dir/corpus" "$dir/seeds"
  local src
  src=$(sources "$t")
  local main="tests/fuzz/${t}_fuzz.cpp"
  # shellcheck disable=SC2086
  nice "${cxx[@]}" $main $src "$out/seam.a" "${libs[@]}" -o "$dir/fuzz" > "$dir/build.log" 2>&1 || { cat "$dir/build.log"; return 1; }
  seed "$t" "$dir/seeds"
}

run() {
  local t=$1 dir="$out/$t" start status
  start=$(date +%s)
  set +e
  nice "$dir/fuzz" -max_total_time="$seconds" -timeout=10 -max_len=131072 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/" "$dir/corpus" "$dir/seeds" > "$dir/run.log" 2>&1
  status=$?
  set -e
  local runs findings
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/run.log" | grep -o '[0-9]*$' || echo "?")
  findings=$(find "$dir" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  echo "fuzz $t: $(( $(date +%s) - start )) s, ${runs} runs, corpus $(ls "$dir/corpus" | wc -l) inputs, findings ${findings}, exit ${status}"
  [ "$status" -eq 0 ] && [ "$findings" -eq 0 ] || { tail -30 "$dir/run.log"; return 1; }
}

mkdir -p "$out"
archive
for t in "${targets[@]}"; do build "$t"; done
echo "fuzz: built ${targets[*]}; ${seconds} s each, ${jobs} at a time"
failed=0
pids=()
for t in "${targets[@]}"; do
  run "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
[ "$failed" -eq 0 ] && echo "fuzz: no finding" || { echo "fuzz: FINDING (inputs in $out/*/crash-*)"; exit 1; }
