#!/usr/bin/env bash
# Real browser profiles as the oracle: Debian's Chromium and Firefox ESR visit
# loopback pages with their own profile folders, laid out on a simulated PC as
# Windows keeps them; Setup finds, counts and exports them, and the export is
# checked against the databases (sqlite3 on copies) and the icons byte for byte.
# An export while Firefox runs must hold its -wal pages; an export after it
# stopped must leave every file of both profiles as it was.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-$ROOT/build}
SETUP=$BUILD/uxa-setup
SIM=$BUILD/uxa-sim
W=$(mktemp -d /tmp/uxa-browsers-XXXXXX)
SERVER=""
FOX=""
stop_firefox() {
  if [ -n "$FOX" ]; then
    kill "$FOX" 2>/dev/null || true
    wait "$FOX" 2>/dev/null || true
    FOX=""
  fi
}
cleanup() {
  stop_firefox
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null || true
  rm -rf "$W"
}
trap cleanup EXIT

python3 tests/browsers/serve.py > "$W/port" &
SERVER=$!
for _ in $(seq 100); do [ -s "$W/port" ] && break; sleep 0.1; done
BASE="http://127.0.0.1:$(head -1 "$W/port")"

# The simulated PC and the environment Windows would give the program.
"$SIM" new "$W/pc" --preset roomy-laptop >/dev/null
export UXA_SIM="$W/pc"
python3 - "$W/pc" > "$W/env.sh" <<'PY'
import json, re, shlex, sys
pc = sys.argv[1]
env = json.load(open(pc + "/pc.json"))["environment"]
for k, v in env.items():
    if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", k):  # ProgramFiles(x86) is no shell name
        print(f"export {k}={shlex.quote(v)}")
def host(p):
    return pc + "/drives/" + p[0] + p[2:].replace("\\", "/")
print(f"LOCAL_HOST={shlex.quote(host(env['LOCALAPPDATA']))}")
print(f"ROAMING_HOST={shlex.quote(host(env['APPDATA']))}")
PY
# shellcheck disable=SC1091
. "$W/env.sh"
CHROME_DATA="$LOCAL_HOST/Chromium/User Data"
FOX_HOME="$ROAMING_HOST/Mozilla/Firefox"
FOX_PROFILE="$FOX_HOME/Profiles/uxa.default-release"
mkdir -p "$CHROME_DATA" "$FOX_PROFILE"
OLD_US=$(( ($(date +%s) - 200 * 86400) * 1000000 ))

echo "== Chromium makes its profile"
node tests/browsers/chromium_profile.js "$CHROME_DATA" "$BASE"
# One page older than 180 days (a browser can't be told to visit in the past).
sqlite3 "$CHROME_DATA/Default/History" \
  "INSERT INTO urls(url, title, visit_count, typed_count, last_visit_time, hidden) VALUES ('$BASE/old.html', 'Old', 1, 0, $((OLD_US + 11644473600000000)), 0)"

wait_for_pages() {  # until the running Firefox has committed N visits of again.html
  for _ in $(seq 240); do
    rm -rf "$W/probe" && mkdir "$W/probe"
    cp "$FOX_PROFILE"/places.sqlite* "$W/probe/" 2>/dev/null || true
    n=$(sqlite3 "$W/probe/places.sqlite" "SELECT IFNULL(MAX(visit_count),0) FROM moz_places WHERE url LIKE '%again.html'" 2>/dev/null || echo 0)
    [ "${n:-0}" -ge "$1" ] && return 0
    sleep 0.5
  done
  echo "Firefox didn't store its visits in time"; exit 1
}

echo "== Firefox makes its profile"
cat > "$FOX_HOME/profiles.ini" <<'INI'
[Profile0]
Name=default-release
IsRelative=1
Path=Profiles/uxa.default-release

[Install4F96D1932A9F858E]
Default=Profiles/uxa.default-release
Locked=1

[General]
StartWithLastProfile=1
Version=2
INI
firefox-esr --headless --no-remote --profile "$FOX_PROFILE" "$BASE/one.html" "$BASE/two.html" "$BASE/again.html" \
  "$BASE/redirect" >/dev/null 2>&1 &
FOX=$!
wait_for_pages 1
# Firefox stores site icons when it gets to it: give it a while, but go on without.
for _ in $(seq 90); do
  rm -rf "$W/probe" && mkdir "$W/probe"
  cp "$FOX_PROFILE"/favicons.sqlite* "$W/probe/" 2>/dev/null || true
  n=$(sqlite3 "$W/probe/favicons.sqlite" "SELECT COUNT(*) FROM moz_icons" 2>/dev/null || echo 0)
  [ "${n:-0}" -gt 0 ] && break
  sleep 0.5
done
echo "Firefox holds ${n:-0} site icons"
stop_firefox
# Bookmarks in a folder of the toolbar and in the menu; one old visit.
sqlite3 "$FOX_PROFILE/places.sqlite" <<SQL
INSERT INTO moz_places(url, title, rev_host, hidden, visit_count, frecency, guid, url_hash, last_visit_date)
  VALUES ('$BASE/old.html', 'Old', '1.0.0.721.', 0, 1, 1, 'uxaoldpage01', 0, $OLD_US);
INSERT INTO moz_bookmarks(type, parent, position, title, dateAdded, lastModified, guid)
  VALUES (2, (SELECT id FROM moz_bookmarks WHERE guid = 'toolbar_____'), 0, 'Reading', 1700000000000000, 1700000000000000, 'uxafolder001');
INSERT INTO moz_bookmarks(type, fk, parent, position, title, dateAdded, lastModified, guid)
  VALUES (1, (SELECT id FROM moz_places WHERE url = '$BASE/two.html'), (SELECT id FROM moz_bookmarks WHERE guid = 'uxafolder001'),
          0, 'Two', 1700000000000000, 1700000000000000, 'uxabookmark1');
INSERT INTO moz_bookmarks(type, fk, parent, position, title, dateAdded, lastModified, guid)
  VALUES (1, (SELECT id FROM moz_places WHERE url = '$BASE/one.html'), (SELECT id FROM moz_bookmarks WHERE guid = 'menu________'),
          0, 'One', 1700000000000000, 1700000000000000, 'uxabookmark2');
SQL

echo "== export while Firefox runs (its newest visits are in places.sqlite-wal)"
firefox-esr --headless --no-remote --profile "$FOX_PROFILE" "$BASE/again.html" "$BASE/again.html" >/dev/null 2>&1 &
FOX=$!
wait_for_pages 3
# Firefox writes its search file a while after it starts.
for _ in $(seq 240); do [ -s "$FOX_PROFILE/search.json.mozlz4" ] && break; sleep 0.5; done
[ -s "$FOX_PROFILE/search.json.mozlz4" ] || { echo "Firefox wrote no search.json.mozlz4"; exit 1; }
[ -s "$FOX_PROFILE/places.sqlite-wal" ] || { echo "Firefox has no -wal while running"; exit 1; }
"$SETUP" --test-browsers "$W/running" --keep > "$W/running.json"
python3 tests/browsers/check_export.py "$W/running.json" "$W/running" \
  "chromium/Default=$CHROME_DATA/Default" "firefox/Profiles/uxa.default-release=$FOX_PROFILE"
python3 - "$W/running.json" "$W/running" "$W/probe/places.sqlite" <<'PY'
import json, sqlite3, sys
report = json.load(open(sys.argv[1]))
fox = [n for n, p in enumerate(report["profiles"], 1) if p["id"].startswith("firefox/")][0]
pages = json.load(open(f"{sys.argv[2]}/{fox}/browser.json"))["pages"]
again = [p for p in pages if p["url"].endswith("/again.html")]
assert again and again[0]["visits"] >= 3, f"the running Firefox's -wal visits are missing: {again}"
assert all(not p["url"].endswith("/old.html") for p in pages), "a page older than 180 days came along"
print("the -wal pages came along:", again[0]["visits"], "visits of again.html")
# Folders from the root down, the root by its own name.
for n, p in enumerate(report["profiles"], 1):
    marks = {b["title"]: b["folder"] for b in json.load(open(f"{sys.argv[2]}/{n}/browser.json"))["bookmarks"]}
    if p["id"].startswith("firefox/"):
        want = {"Two": ["Bookmarks toolbar", "Reading"], "One": ["Bookmarks menu"]}
    else:
        want = {"Two": ["Bookmarks bar", "Reading"], "One": ["Bookmarks bar"], "Again": ["Other bookmarks"]}
    for title, folder in want.items():
        assert marks.get(title) == folder, (p["id"], title, marks.get(title))
print("bookmark folders as the browsers keep them")
# The bookmarks Firefox made itself on its first start (not the ones added above)
# come along too, each in its own folder.
db = sqlite3.connect(sys.argv[3])
made = db.execute("SELECT b.title, f.title FROM moz_bookmarks b JOIN moz_bookmarks f ON f.id = b.parent "
                  "WHERE b.type = 1 AND b.guid NOT LIKE 'uxa%' AND f.guid <> 'tags________'").fetchall()
assert made, "Firefox made no bookmarks of its own: nothing to check"
marks = {b["title"]: b["folder"] for b in json.load(open(f"{sys.argv[2]}/{fox}/browser.json"))["bookmarks"]}
for title, folder in made:
    assert title in marks and marks[title][-1:] == [folder], (title, folder, marks.get(title))
print(f"the {len(made)} bookmarks Firefox made itself came along")
PY
stop_firefox

echo "== Firefox's search file decodes as the lz4 tool decodes it"
python3 tests/browsers/check_export.py --mozlz4 "$FOX_PROFILE/search.json.mozlz4" > "$W/search.json"
python3 - "$W/search.json" "$W/running.json" <<'PY'
import json, sys
meta = json.load(open(sys.argv[1]))["metaData"]
fox = [p for p in json.load(open(sys.argv[2]))["profiles"] if p["id"].startswith("firefox/")][0]
want = {"google": "google", "ddg": "duckduckgo", "bing": "bing", "ecosia": "ecosia"}.get(
    meta.get("defaultEngineId") or meta.get("current") or meta.get("appDefaultEngineId"))
assert fox["search"] == want, (fox["search"], want, meta)
print("search engine:", want)
PY

echo "== export after the browsers stopped leaves their files as they were"
digests() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
digests "$CHROME_DATA" > "$W/chrome-before"
digests "$FOX_HOME" > "$W/fox-before"
"$SETUP" --test-browsers "$W/stopped" --keep > "$W/stopped.json"
digests "$CHROME_DATA" > "$W/chrome-after"
digests "$FOX_HOME" > "$W/fox-after"
diff "$W/chrome-before" "$W/chrome-after"
diff "$W/fox-before" "$W/fox-after"
python3 tests/browsers/check_export.py "$W/stopped.json" "$W/stopped" \
  "chromium/Default=$CHROME_DATA/Default" "firefox/Profiles/uxa.default-release=$FOX_PROFILE"

echo "== the page lists and counts the same profiles"
node tests/browsers/page_counts.js "$BUILD" "$W/pc" "$W/stopped.json"

# The same profiles through the Windows build under Wine, with a stand-in
# winsqlite3.dll in the prefix's System32 (Wine has none).
WIN_EXE=${WIN_EXE:-$ROOT/build-win/UxaSetup.exe}
if [ -x "$(command -v wine || true)" ] && [ -f "$WIN_EXE" ]; then
  echo "== the same export by UxaSetup.exe under Wine"
  export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$ROOT/build-win/wineprefix}
  wineboot -u >/dev/null 2>&1 || true
  scripts/make-winsqlite3.sh "$WINEPREFIX/drive_c/windows/system32/winsqlite3.dll"
  win_host() { winepath -u "$(wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
  WIN_LOCAL=$(win_host LOCALAPPDATA)
  WIN_ROAMING=$(win_host APPDATA)
  rm -rf "$WIN_LOCAL/Chromium" "$WIN_ROAMING/Mozilla/Firefox" "$WINEPREFIX/drive_c/uxa-browsers"
  mkdir -p "$WIN_LOCAL" "$WIN_ROAMING/Mozilla"
  cp -a "$LOCAL_HOST/Chromium" "$WIN_LOCAL/"
  cp -a "$FOX_HOME" "$WIN_ROAMING/Mozilla/"
  (unset UXA_SIM; wine "$WIN_EXE" --test-browsers 'C:\uxa-browsers' --keep) > "$W/wine.json"
  python3 - "$W/stopped.json" "$W/stopped" "$W/wine.json" "$WINEPREFIX/drive_c/uxa-browsers" <<'PY'
import json, sys
linux, linux_out, wine, wine_out = sys.argv[1:]
def load(report, out):
    profiles = json.load(open(report))["profiles"]
    result = {}
    for n, p in enumerate(profiles, 1):
        record = json.load(open(f"{out}/{n}/browser.json", encoding="utf-8"))
        counts = {k: p[k] for k in ("pages", "bookmarks", "icons", "extensions", "search")}
        # The Firefox bookmarks query fixes no order, and SQLite versions differ.
        marks = sorted(record["bookmarks"], key=lambda b: json.dumps(b, sort_keys=True))
        result[p["id"]] = (counts, record["pages"], marks, record["search"])
    return result
a, b = load(linux, linux_out), load(wine, wine_out)
assert a == b, f"Linux and Wine exports differ:\n{a}\n{b}"
print("Wine exported the same:", {k: v[0] for k, v in b.items()})
PY
  rm -rf "$WINEPREFIX/drive_c/uxa-browsers"
else
  echo "== (no build-win/UxaSetup.exe: the Wine export is left out)"
fi
echo "Real browser profiles: found, counted and exported as the browsers stored them."
