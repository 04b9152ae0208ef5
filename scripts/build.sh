#!/usr/bin/env bash
# Builds both builds: native (uxa-setup, uxa-sim, tests) in build/, Windows (UxaSetup.exe, uxa-tests.exe) in build-win/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$jobs"
if [ "${UXA_NATIVE_ONLY:-}" != 1 ]; then
  cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw.cmake -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build build-win -j"$jobs"
fi
