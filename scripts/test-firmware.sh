#!/usr/bin/env bash
# The whole table of firmware starts (Secure Boot, OVMF, Debian's signed shim
# and GRUB), two machines at a time; CI runs a sample. Prints each row's time.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target unit_firmware -j2 >/dev/null
UXA_FIRMWARE_ROWS=all nice build/unit_firmware --gtest_filter='SecureBoot.*'
