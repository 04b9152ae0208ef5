#!/usr/bin/env bash
# Builds both builds: native (uxa-setup, uxa-sim, tests) in build/, Windows (UxaSetup.exe, uxa-tests.exe) in build-win/.
# UXA_NATIVE_ONLY=1 builds build/ alone; UXA_RUN_ONLY=1 builds only what scripts/run.sh runs (uxa-setup, uxa-sim,
# and so the page's fonts), without the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# ccache, where installed, makes rebuilds and fresh checkouts cheap.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ "${UXA_RUN_ONLY:-}" = 1 ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUXA_TESTS=OFF "${launcher[@]}" "$@" >/dev/null
  cmake --build build -j"$jobs" --target uxa-setup uxa-sim
  exit 0
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUXA_TESTS=ON "${launcher[@]}" "$@" >/dev/null
cmake --build build -j"$jobs"
# The Windows build takes the release's flags (stripped, no build paths, no link time; CMakeLists.txt), so its
# UxaSetup.exe is the file scripts/release.sh signs (labelled a test release unless release.sh says otherwise).
if [ "${UXA_NATIVE_ONLY:-}" != 1 ]; then
  cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw.cmake -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >/dev/null
  cmake --build build-win -j"$jobs"
fi
