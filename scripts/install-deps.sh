#!/usr/bin/env bash
# Installs everything the builds and tests need on a fresh Debian machine.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

APT_PACKAGES=(
  cmake ninja-build g++ pkg-config python3 libcrypt-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  nlohmann-json3-dev googletest libgtest-dev
  libssl-dev libcrypt-dev libcurl4-openssl-dev libsqlite3-dev libicu-dev
  xorriso nginx
  grub-common grub-efi-amd64-bin qemu-system-x86 ovmf mtools dosfstools fdisk
  chromium python3-fonttools python3-brotli python3-pil
  locales xkb-data tzdata python3-yaml
  firefox-esr sqlite3 lz4 liblz4-dev
  shim-signed shim-helpers-amd64-signed grub-efi-amd64-signed
  clang-16 libclang-rt-16-dev
  osslsigncode openssl
)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f package.json ]; then
  npm ci --no-audit --no-fund --loglevel=error || npm install --no-audit --no-fund --loglevel=error
fi
