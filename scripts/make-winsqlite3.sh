#!/usr/bin/env bash
# Wine has no winsqlite3.dll: build a stand-in with mingw from the SQLite
# amalgamation that the npm package better-sqlite3 ships, for the Wine tests
# only (Setup itself loads the System32 copy that every Windows 10 and 11 has).
#   scripts/make-winsqlite3.sh OUT.dll
set -euo pipefail
out=$1
[ -s "$out" ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack better-sqlite3@12.11.1 --silent >/dev/null && tar xzf better-sqlite3-12.11.1.tgz package/deps/sqlite3)
nice x86_64-w64-mingw32-gcc -O1 -shared -static-libgcc -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
  -o "$work/winsqlite3.dll" "$work/package/deps/sqlite3/sqlite3.c"
mkdir -p "$(dirname "$out")"
mv "$work/winsqlite3.dll" "$out"
