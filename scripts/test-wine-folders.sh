#!/usr/bin/env bash
# The known-folder switches of UxaSetup.exe against Wine's own known-folder
# manager: --test-move, --test-move-back and --forget-test-folder, their JSON,
# and what they leave in Wine's registry.
#
# Wine 8 registers the test folder as asked but never gives it a path
# (SHGetKnownFolderPath: 0x80070002), so the move ends in the program's
# "no path" error with nothing moved, and the move back in Wine's own error
# text; both are checked as printed. The folder's move itself is proven on
# the simulated PC (tests/unit/folders, tests/integration/folder_steps_test).
#
# Runs in a throw-away prefix whose home is a temporary folder: Wine links the
# person's folders to $HOME, and its Redirect moves a folder's whole contents.
set -euo pipefail
cd "$(dirname "$0")/.."
EXE=${EXE:-$PWD/build-win/UxaSetup.exe}
[ -f "$EXE" ] || { echo "no $EXE: build the Windows build first"; exit 1; }
W=$(mktemp -d /tmp/uxa-wine-folders-XXXXXX)
export HOME=$W/home WINEPREFIX=$W/prefix WINEDEBUG=-all
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$W"
}
trap cleanup EXIT
mkdir -p "$HOME" "$W/shared dir"
wineboot -i >/dev/null 2>&1
# The person's folders become plain folders of the prefix, linked nowhere.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
done

GUID='{6AD4A5E7-1B2C-4D3E-9F40-A1B2C3D4E5F6}'
EXPLORER='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
DEFINITION="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FolderDescriptions\\$GUID"
SHARED=$(winepath -w "$W/shared dir" | tr -d '\r')
LOCAL=$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')

# Runs UxaSetup.exe; its standard output goes to $W/out, and any exit code but 0 fails.
setup() {
  local code=0
  wine "$EXE" "$@" >"$W/out" 2>/dev/null || code=$?
  [ "$code" -eq 0 ] || { echo "UxaSetup.exe $* exited $code"; exit 1; }
}
# A key's values as `reg query` lists them; nothing when the key is missing.
reg_values() { wine reg query "$1" 2>/dev/null | tr -d '\r' || true; }

# Checks $W/out and the registry listings in $W with the Python code given.
check() {
  W="$W" SHARED="$SHARED" LOCAL="$LOCAL" GUID="$GUID" python3 - "$1" <<'PY' || exit 1
import json, os, re, sys
W = os.environ["W"]
def read(name):
    with open(os.path.join(W, name), encoding="utf-8") as f:
        return f.read()
def values(name):
    """name -> (type, data) of a `reg query` listing."""
    out = {}
    for line in read(name).splitlines():
        if line.startswith("    "):
            parts = re.split(r" {4}", line.strip(), maxsplit=2)
            out[parts[0]] = tuple(parts[1:]) if len(parts) == 3 else (parts[1], "")
    return out
def printed():
    lines = read("out").splitlines()
    assert len(lines) == 1, f"one line of JSON, got {lines!r}"
    return json.loads(lines[0], object_pairs_hook=lambda pairs: pairs)
env = os.environ
try:
    exec(sys.argv[1])
except AssertionError as e:
    print(f"FAILED: {e}")
    sys.exit(1)
PY
}

echo "-- --test-move: Wine registers the test folder but gives it no path"
setup --test-move "$SHARED"
reg_values "$DEFINITION" >"$W/definition"
check '
assert printed() == [("error", "the test folder has no path")], read("out")
assert os.listdir(os.path.join(W, "shared dir")) == [], "nothing may arrive when the folder has no path"
definition = values("definition")
assert definition == {
    "Category": ("REG_DWORD", "0x4"),
    "Name": ("REG_SZ", "UxaSetupTestFolder"),
    "ParentFolder": ("REG_SZ", "{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}"),
    "RelativePath": ("REG_SZ", "UxaSetupTest\\Music"),
}, definition
'

echo "-- --test-move-back: Wine's own error for a folder without a path"
setup --test-move-back
check '
keys = [k for k, _ in printed()]
assert keys == ["from", "to", "error", "now", "files"], keys
j = dict(printed())
assert j["from"] is None and j["now"] is None, j
assert j["to"] == env["LOCAL"] + "\\UxaSetupTest\\Music", j["to"]
# "{text} (0x{eight upper-case hex digits})"; Wine 8 answers ERROR_FILE_NOT_FOUND.
assert re.fullmatch(r"\S.* \(0x80070002\)", j["error"]), j["error"]
assert j["files"] == 0, j
'

echo "-- --forget-test-folder: the definition and both Explorer values go, nothing else"
# Windows writes these values when it redirects the folder; Wine doesn't get that far.
wine reg add "$EXPLORER\\User Shell Folders" /v "$GUID" /t REG_EXPAND_SZ /d '%USERPROFILE%\Music' /f >/dev/null
wine reg add "$EXPLORER\\Shell Folders" /v "$GUID" /t REG_SZ /d "$LOCAL\\UxaSetupTest\\Music" /f >/dev/null
reg_values "$EXPLORER\\User Shell Folders" >"$W/user-before"
reg_values "$EXPLORER\\Shell Folders" >"$W/shell-before"
setup --forget-test-folder
reg_values "$DEFINITION" >"$W/definition"
reg_values "$EXPLORER\\User Shell Folders" >"$W/user-after"
reg_values "$EXPLORER\\Shell Folders" >"$W/shell-after"
check '
assert read("out") == "", "--forget-test-folder prints nothing"
assert values("definition") == {}, "the test folder is still registered"
for key in ("user", "shell"):
    before, after = values(key + "-before"), values(key + "-after")
    assert env["GUID"] in before, f"{key}: the test value was not there to forget"
    assert not any(name.upper() == env["GUID"] for name in after), f"{key}: the test value is left"
    del before[env["GUID"]]
    assert after == before, f"{key}: other values changed"
'
echo "Known-folder switches under Wine: passed."
